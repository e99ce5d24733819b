#include "convert/source.h"

#include "convert/comments.h"
#include "convert/includes.h"
#include "convert/linebytes.h"
#include "convert/toolong.h"
#include "rules/text.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The bytes read from the source at a time: few enough that they are still in the processor's
// first cache when their lines are sorted.
constexpr std::size_t readBlock = std::size_t(1) << 14;

// The bytes that card reading keeps of a directive line, to tell an include and its path: room
// for the longest path the system opens (4096 bytes) and more.
constexpr std::size_t directiveKept = std::size_t(1) << 13;

void reserve(SourceBytes& bytes, std::size_t capacity)
{
    if (capacity <= bytes.capacity)
        return;
    capacity = std::max(capacity, bytes.capacity + bytes.capacity / 2);
    void* grown = std::realloc(bytes.data.get(), capacity);
    if (grown == nullptr)
        throw std::bad_alloc();
    static_cast<void>(bytes.data.release());
    bytes.data.reset(static_cast<char*>(grown));
    bytes.capacity = capacity;
}

// Reads the next block of the source after the bytes read so far: what the source has at hand,
// or else what it reads next, so that a read that fails loses none of the bytes before it. In
// card reading, its comments are removed as it comes.
void readMore(SourceReader& reader)
{
    SourceBytes& bytes = reader.read.bytes;
    reserve(bytes, bytes.size + readBlock + 1);
    std::size_t from = bytes.size;
    if (reader.comments.heldBrace) {
        bytes.data.get()[bytes.size++] = '{';
        reader.comments.heldBrace = false;
    }
    const std::streamsize atHand = reader.input->in_avail();
    const auto wanted = atHand > 0 ? std::min(atHand, static_cast<std::streamsize>(readBlock))
                                   : static_cast<std::streamsize>(readBlock);
    const std::streamsize got = reader.input->sgetn(bytes.data.get() + bytes.size, wanted);
    if (got <= 0)
        reader.inputEnded = true;
    else
        bytes.size += static_cast<std::size_t>(got);
    if (reader.cards)
        bytes.size = removeComments(reader.comments, bytes.data.get(), from, bytes.size, reader.inputEnded);
    // The encoding is decided from the bytes that the lines are made of, comments removed.
    if (!reader.encoding.decided) {
        takeSourceBytes(reader.encoding, bytes.data.get() + from, bytes.size - from);
        if (reader.inputEnded)
            endSourceBytes(reader.encoding);
    }
}

// Drops the bytes read after `size`.
void cutBytes(SourceReader& reader, std::size_t size)
{
    reader.read.bytes.size = size;
    cutCommentMarks(reader.comments, size);
}

enum class LineClass { skipped, body, headword };

// The class of a line as its first byte tells it, once it has one; a line of a lone CR is
// empty, which only its end tells.
LineClass classByFirstByte(char first, bool cards)
{
    if (first == '#')
        return LineClass::skipped;
    if (first == '\t' || (cards && first == ' '))
        return LineClass::body;
    return LineClass::headword;
}

// Sorts a whole line, `size` bytes at `begin` without its LF: a directive ("#" first) or an
// empty line is skipped, else one trailing CR is dropped and the line is a body (translation)
// line if it starts with TAB, or with card reading a space, and a headword line if not. In card
// reading a body line's indent, the run of spaces and TABs it starts with, becomes one TAB: its
// last byte, written over; a line that a comment has left blank is skipped.
LineClass classifyLine(char* bytes, std::size_t& begin, std::size_t& size, bool cards, bool commented)
{
    char* line = bytes + begin;
    if (size != 0 && line[0] == '#')
        return LineClass::skipped;
    if (size != 0 && line[size - 1] == '\r')
        --size;
    if (size == 0)
        return LineClass::skipped;
    const LineClass lineClass = classByFirstByte(line[0], cards);
    if (lineClass != LineClass::body || !cards)
        return lineClass;
    std::size_t indent = 1;
    while (indent < size && isBlank(line[indent]))
        ++indent;
    if (indent == size && commented)
        return LineClass::skipped;
    begin += indent - 1;
    size -= indent - 1;
    bytes[begin] = '\t';
    return lineClass;
}

// True when a headword line ends the card being gathered: in the line model one that has its
// headword, in card reading one with body lines after its headwords.
bool headwordEndsCard(const SourceReader& reader)
{
    return reader.cards ? reader.cardReading.hasBody : reader.entryReading.hasHeadword;
}

// The card being gathered is complete.
void endCard(SourceReader& reader)
{
    const CardBatch& read = reader.read;
    reader.read.cards.push_back({read.headwords.size(), read.body.size(), read.subEntries.size(), read.subEntryBody.size()});
    reader.entryReading = EntryReading();
    reader.cardReading = CardReading();
    reader.gathered = GatheredCard();
}

CardEnd lastCardEnd(const CardBatch& batch)
{
    return batch.cards.empty() ? CardEnd{0, 0, 0, 0} : batch.cards.back();
}

// A line whose text passes the most a text holds ends the reading with its message.
void requireLineLength(const SourceReader& reader, const char* line, std::size_t size)
{
    if (size > static_cast<std::size_t>(maxTextLength) &&
        textLength(line, size) > static_cast<std::size_t>(maxTextLength))
        throw lineTooLong(TextTooLong(), reader.lineStart, reader.origin.name);
}

// The text of `count` lines, each up to its NUL byte.
std::int64_t exactLength(const char* bytes, const SourceLine* lines, std::size_t count)
{
    std::int64_t length = 0;
    for (std::size_t i = 0; i < count; ++i)
        length += static_cast<std::int64_t>(textLength(bytes + lines[i].begin, lines[i].size));
    return length;
}

// Adds a body line to the card being gathered, or to its open sub-entry, once the text of the
// body lines it joins, the translation that they make without rules, is known to fit in a text;
// an entry is named by the line of its first headword (a sub-entry by its "@" line), body lines
// before any headword by the line that passes the limit.
void gatherBody(SourceReader& reader, std::size_t begin, std::size_t size)
{
    CardBatch& read = reader.read;
    const char* bytes = read.bytes.data.get();
    const char* line = bytes + begin;
    requireLineLength(reader, line, size);
    const bool sub = reader.cardReading.inSubEntry;
    GatheredLength& gathered = sub ? reader.gathered.subEntry : reader.gathered.body;
    auto length = static_cast<std::int64_t>(size);
    if (!gathered.exact && gathered.length + length > maxTextLength) {
        if (sub) {
            const std::size_t count = read.subEntries.back().bodyCount;
            gathered.length = exactLength(bytes, read.subEntryBody.data() + read.subEntryBody.size() - count, count);
        } else {
            const std::size_t first = lastCardEnd(read).body;
            gathered.length = exactLength(bytes, read.body.data() + first, read.body.size() - first);
        }
        gathered.exact = true;
    }
    if (gathered.exact)
        length = static_cast<std::int64_t>(textLength(line, size));
    if (gathered.length + length > maxTextLength) {
        const std::int64_t entryLine = sub ? read.subEntries.back().headword.number : reader.gathered.firstHeadwordLine;
        throw entryTooLong(TextTooLong(), entryLine != 0 ? entryLine : reader.lineStart, reader.origin.name);
    }
    gathered.length += length;
    if (sub) {
        read.subEntryBody.push_back({begin, size, reader.lineStart});
        ++read.subEntries.back().bodyCount;
    } else {
        read.body.push_back({begin, size, reader.lineStart});
    }
    if (reader.cards)
        reader.cardReading.hasBody = reader.cardReading.hasHeadwords;
}

// Past a paragraph tag at `i` of a line's `size` bytes, "[m]", "[m0]" to "[m9]", "[*]" or their
// closing tags, or `i` itself when none stands there.
std::size_t pastParagraphTag(const char* line, std::size_t size, std::size_t i)
{
    std::size_t j = i + 1;
    if (j < size && line[j] == '/')
        ++j;
    if (j < size && line[j] == '*') {
        ++j;
    } else if (j < size && line[j] == 'm') {
        ++j;
        if (j < size && line[j] >= '0' && line[j] <= '9')
            ++j;
    } else {
        return i;
    }
    return j < size && line[j] == ']' ? j + 1 : i;
}

// Where the "@" of a body line that opens or closes a sub-entry stands: after its TAB, or after
// paragraph tags and blanks, which go with it; 0 when the line is no such line.
std::size_t subEntryMark(const char* line, std::size_t size)
{
    if (line[1] == '@')
        return 1;
    std::size_t i = 1;
    while (i < size && line[i] == '[') {
        const std::size_t next = pastParagraphTag(line, size, i);
        if (next == i)
            return 0;
        i = next;
        while (i < size && isBlank(line[i]))
            ++i;
    }
    return i > 1 && i < size && line[i] == '@' ? i : 0;
}

// A body line "@ headword" (the space may be left out) opens a sub-entry of the card being
// gathered, closing the one open; a line of "@" alone closes it, or else is a body line as any.
// The "@" stands at `mark`, after the line's TAB and any paragraph tags before it. As for any
// line, a NUL byte ends its text.
void gatherSubEntryLine(SourceReader& reader, std::size_t begin, std::size_t size, std::size_t mark)
{
    const char* line = reader.read.bytes.data.get() + begin;
    std::size_t first = mark + 1;
    std::size_t end = textLength(line, size);
    while (first < end && isBlank(line[first]))
        ++first;
    while (end > first && isBlank(line[end - 1]))
        --end;
    CardReading& card = reader.cardReading;
    if (first == end && !card.inSubEntry) {
        gatherBody(reader, begin, size);
        return;
    }
    requireLineLength(reader, line, size);
    card.inSubEntry = first != end;
    card.hasBody = card.hasHeadwords;
    if (card.inSubEntry) {
        reader.read.subEntries.push_back({{begin + first, end - first, reader.lineStart}, 0});
        reader.gathered.subEntry = GatheredLength();
    }
}

// Adds a headword line, first ending the card before it if it ends that card; true when it did.
bool gatherHeadword(SourceReader& reader, std::size_t begin, std::size_t size)
{
    const bool endsCard = headwordEndsCard(reader);
    if (endsCard)
        endCard(reader);
    requireLineLength(reader, reader.read.bytes.data.get() + begin, size);
    reader.read.headwords.push_back({begin, size, reader.lineStart});
    if (reader.gathered.firstHeadwordLine == 0)
        reader.gathered.firstHeadwordLine = reader.lineStart;
    if (reader.cards) {
        reader.cardReading.hasHeadwords = true;
        // Body lines before the first headword may have opened a sub-entry; the body lines
        // after the headword are its own.
        reader.cardReading.inSubEntry = false;
    } else
        reader.entryReading.hasHeadword = true;
    return endsCard;
}

// Keeps a line that the bytes read so far don't end from holding more memory than its text
// needs: a directive's bytes (in card reading those after its first directiveKept), the bytes
// after a NUL byte and, in card reading, all but one of the spaces and TABs of a body line's
// indent are dropped as they come; a line whose text already passes the most a text holds, with
// room for a CR before its LF, ends the reading here, once a headword line has ended the card
// before it.
void trimUnfinishedLine(SourceReader& reader)
{
    SourceBytes& bytes = reader.read.bytes;
    char* line = bytes.data.get() + reader.sorted;
    const std::size_t size = bytes.size - reader.sorted;
    UnfinishedLine& unfinished = reader.unfinished;
    if (size == 0)
        return;
    if (unfinished.dropping) {
        cutBytes(reader, reader.sorted + unfinished.kept);
        return;
    }
    const LineClass lineClass = classByFirstByte(line[0], reader.cards);
    if (lineClass == LineClass::skipped) {
        const std::size_t kept = reader.cards ? directiveKept : 1;
        if (size > kept) {
            unfinished = {kept, kept, true};
            cutBytes(reader, reader.sorted + kept);
        }
        return;
    }
    if (const void* nul = std::memchr(line + unfinished.lookedAt, '\0', size - unfinished.lookedAt)) {
        const auto kept = static_cast<std::size_t>(static_cast<const char*>(nul) - line) + 1;
        unfinished = {kept, kept, true};
        cutBytes(reader, reader.sorted + kept);
        return;
    }
    std::size_t textSize = size;
    if (lineClass == LineClass::body && reader.cards) {
        // While the line is all indent it holds one byte and what has just been read.
        if (!unfinished.pastIndent) {
            const char* afterIndent = std::find_if_not(line, line + size, isBlank);
            if (afterIndent == line + size) {
                unfinished.lookedAt = 1;
                cutBytes(reader, reader.sorted + 1);
                return;
            }
            unfinished.pastIndent = true;
            unfinished.indent = static_cast<std::size_t>(afterIndent - line);
        }
        textSize = size - unfinished.indent + 1;
    }
    unfinished.lookedAt = size;
    if (textSize > static_cast<std::size_t>(maxTextLength) + 1) {
        const std::int64_t number = reader.lineNumber + 1;
        if (lineClass == LineClass::headword && headwordEndsCard(reader))
            endCard(reader);
        throw lineTooLong(TextTooLong(), number, reader.origin.name);
    }
}

// The source ended inside a comment opened on the line from `begin` to `end`: the reading ends
// here, once a headword line before the comment has ended the card before it.
[[noreturn]] void failUnclosedComment(SourceReader& reader, std::size_t begin, std::size_t end)
{
    const char* line = reader.read.bytes.data.get() + begin;
    const std::size_t size = end - begin;
    const bool empty = size == 0 || (size == 1 && line[0] == '\r');
    if (!empty && classByFirstByte(line[0], reader.cards) == LineClass::headword && headwordEndsCard(reader))
        endCard(reader);
    throw unclosedComment(reader.lineNumber, reader.origin.name);
}

// Finds the next line in the bytes read, reading more of the source as it needs: `begin` and
// `end` hold it, without its LF, and the reader its number and whether a comment was removed
// from it. False at the end of the source.
bool nextLine(SourceReader& reader, std::size_t& begin, std::size_t& end)
{
    SourceBytes& bytes = reader.read.bytes;
    std::size_t from = reader.sorted;
    for (;;) {
        if (from < bytes.size) {
            const char* data = bytes.data.get();
            if (const void* lf = std::memchr(data + from, '\n', bytes.size - from)) {
                begin = reader.sorted;
                end = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
                reader.sorted = end + 1;
                break;
            }
        }
        if (reader.inputEnded) {
            // A last line without a line end.
            if (reader.sorted == bytes.size)
                return false;
            begin = reader.sorted;
            end = bytes.size;
            reader.sorted = end;
            break;
        }
        trimUnfinishedLine(reader);
        from = bytes.size;
        readMore(reader);
    }
    reader.unfinished = UnfinishedLine();
    reader.lineStart = ++reader.lineNumber;
    // Most lines hold no comment, and no comment waits to be taken.
    reader.lineHadComment =
        !reader.comments.marks.empty() && takeCommentMarks(reader.comments, end, reader.lineNumber);
    // The mark of a comment left open is the last.
    if (reader.lineHadComment && reader.comments.unclosed && reader.comments.marks.empty())
        failUnclosedComment(reader, begin, end);
    return true;
}

// The memory that the line records of the cards read take beside their bytes: as much as the
// bytes themselves where lines are short.
std::size_t recordBytes(const CardBatch& read)
{
    return (read.headwords.size() + read.body.size() + read.subEntryBody.size()) * sizeof(SourceLine) +
           read.subEntries.size() * sizeof(SubEntry) + read.cards.size() * sizeof(CardEnd);
}

// Ends what the source being read has gathered where an include starts or ends, as at the end of
// the main source: the card being gathered ends if it has a headword, and body lines without one
// are dropped.
void endSourcePart(SourceReader& reader)
{
    if (reader.cardReading.hasHeadwords) {
        endCard(reader);
        return;
    }
    CardBatch& read = reader.read;
    const CardEnd complete = lastCardEnd(read);
    read.body.resize(complete.body);
    read.subEntries.resize(complete.subEntries);
    read.subEntryBody.resize(complete.subEntryBody);
    reader.cardReading = CardReading();
    reader.gathered = GatheredCard();
}

bool isReading(const SourceReader& reader, const FileIdentity& identity)
{
    if (reader.origin.file.identity == identity)
        return true;
    return std::any_of(reader.including.begin(), reader.including.end(),
                       [&identity](const SuspendedSource& source) { return source.origin.file.identity == identity; });
}

// The line just sorted is `#INCLUDE "path"`: the card being gathered ends, and the file is
// opened, to be read once the cards before it have been handed on.
void openInclude(SourceReader& reader, const std::string& path)
{
    endSourcePart(reader);
    if (reader.including.size() >= maxIncludeDepth)
        throw includeTooDeep(reader.lineStart, reader.origin.name, path);
    if (!reader.includes.open)
        throw includeUnreadable(reader.lineStart, reader.origin.name, path);
    IncludedFile file;
    try {
        file = reader.includes.open(path, reader.origin.file.directory);
    } catch (const std::runtime_error&) {
        throw includeUnreadable(reader.lineStart, reader.origin.name, path);
    }
    if (isReading(reader, file.identity))
        throw includeCycle(reader.lineStart, reader.origin.name, path);
    if (reader.includes.output == file.identity)
        throw includeOfOutput(reader.lineStart, reader.origin.name, path);
    reader.entering = SourceOrigin{path, std::move(file)};
}

// Reading turns to the file to include: the source that names it waits with its bytes read
// ahead. The reader holds no lines then.
void enterInclude(SourceReader& reader)
{
    SourceBytes& bytes = reader.read.bytes;
    shiftCommentMarks(reader.comments, reader.sorted);
    reader.including.push_back({std::move(reader.origin), reader.input, std::move(reader.encoding),
                                std::move(reader.comments), reader.lineNumber, reader.inputEnded, reader.lineStart,
                                std::string(bytes.data.get() + reader.sorted, bytes.size - reader.sorted)});
    reader.origin = std::move(*reader.entering);
    reader.entering.reset();
    reader.input = reader.origin.file.bytes.get();
    reader.encoding = startSourceEncoding(reader.origin.file.form, reader.unicode, true);
    reader.comments = CommentReading();
    reader.lineNumber = 0;
    reader.inputEnded = false;
    reader.unfinished = UnfinishedLine();
    bytes.size = 0;
    reader.sorted = 0;
}

// The included file has ended, its cards handed on: reading goes on in the source that names it.
// The reader holds no lines then.
void leaveInclude(SourceReader& reader)
{
    reader.leaving = false;
    SuspendedSource& outer = reader.including.back();
    reader.origin = std::move(outer.origin);
    reader.input = outer.input;
    reader.encoding = std::move(outer.encoding);
    reader.comments = std::move(outer.comments);
    reader.lineNumber = outer.lineNumber;
    reader.inputEnded = outer.inputEnded;
    reader.unfinished = UnfinishedLine();
    SourceBytes& bytes = reader.read.bytes;
    reserve(bytes, outer.readAhead.size() + readBlock + 1);
    std::memcpy(bytes.data.get(), outer.readAhead.data(), outer.readAhead.size());
    bytes.size = outer.readAhead.size();
    reader.sorted = 0;
    reader.including.pop_back();
}

// Sorts lines of the source being read into cards until a card has ended where its bytes and line
// records, with those of the cards before it, reach `bytes`, the source ends, or it names a file
// to include.
void gatherSourceCards(SourceReader& reader, std::size_t bytes)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    while (nextLine(reader, begin, end)) {
        std::size_t size = end - begin;
        char* data = reader.read.bytes.data.get();
        switch (classifyLine(data, begin, size, reader.cards, reader.lineHadComment)) {
        case LineClass::skipped:
            if (reader.cards && size != 0 && data[begin] == '#') {
                if (const std::optional<std::string> path = includedPath(data + begin, size)) {
                    openInclude(reader, *path);
                    return;
                }
            }
            break;
        case LineClass::body:
            if (const std::size_t mark = reader.cards && size > 1 ? subEntryMark(data + begin, size) : 0)
                gatherSubEntryLine(reader, begin, size, mark);
            else
                gatherBody(reader, begin, size);
            break;
        case LineClass::headword:
            if (gatherHeadword(reader, begin, size) && begin + recordBytes(reader.read) >= bytes)
                return;
            break;
        }
    }
    // A comment left open on a line of its own, after the last line.
    if (reader.comments.unclosed) {
        std::int64_t line = reader.lineNumber + 1;
        takeCommentMarks(reader.comments, reader.read.bytes.size, line);
        throw unclosedComment(line, reader.origin.name);
    }
    if (!reader.including.empty()) {
        // An included file cut short by a failed read leaves its last card unfinished.
        const IncludedFile& file = reader.origin.file;
        if (file.readFailed && file.readFailed()) {
            const SuspendedSource& outer = reader.including.back();
            throw includeUnreadable(outer.includeLine, outer.origin.name, reader.origin.name);
        }
        endSourcePart(reader);
        reader.leaving = true;
        return;
    }
    // At the end, the card being gathered is complete if it has a headword; body lines without
    // one are dropped as the cards are handed over.
    if (reader.cards ? reader.cardReading.hasHeadwords : reader.entryReading.hasHeadword)
        endCard(reader);
    reader.ended = true;
}

// Sorts lines into cards until a card has ended where its bytes and line records reach `bytes`, or
// the source ends, or the cards gathered come up to a change of source, which is made at the next
// call.
void gatherCards(SourceReader& reader, std::size_t bytes)
{
    for (;;) {
        if (reader.entering)
            enterInclude(reader);
        else if (reader.leaving)
            leaveInclude(reader);
        gatherSourceCards(reader, bytes);
        if (reader.ended || !reader.read.cards.empty() || !(reader.entering || reader.leaving))
            return;
    }
}

// Moves the complete cards into `batch`, and what follows them, the card being gathered and the
// bytes read ahead, to the start of the reader's bytes, in the room that `batch` held. Once the
// reading has ended or failed, nothing follows.
void handOverCards(SourceReader& reader, CardBatch& batch)
{
    CardBatch& read = reader.read;
    const CardEnd complete = lastCardEnd(read);
    std::size_t rest = reader.sorted;
    if (complete.headwords < read.headwords.size())
        rest = std::min(rest, read.headwords[complete.headwords].begin);
    if (complete.body < read.body.size())
        rest = std::min(rest, read.body[complete.body].begin);
    if (complete.subEntries < read.subEntries.size())
        rest = std::min(rest, read.subEntries[complete.subEntries].headword.begin);
    const bool over = reader.ended || reader.failure;

    std::swap(batch, read);
    // The encoding is decided once a line of the batch needs it: its lines have all been read.
    batch.encoding = reader.encoding.encoding;
    batch.source = reader.origin.name;
    read.cards.clear();
    read.headwords.clear();
    read.body.clear();
    read.subEntries.clear();
    read.subEntryBody.clear();
    const std::size_t restSize = over ? 0 : batch.bytes.size - rest;
    reserve(read.bytes, restSize + readBlock);
    if (restSize != 0)
        std::memcpy(read.bytes.data.get(), batch.bytes.data.get() + rest, restSize);
    read.bytes.size = restSize;
    const auto moved = [rest](const SourceLine& line) { return SourceLine{line.begin - rest, line.size, line.number}; };
    const auto moveLines = [&](std::vector<SourceLine>& from, std::size_t kept, std::vector<SourceLine>& to) {
        for (std::size_t i = kept; i < from.size() && !over; ++i)
            to.push_back(moved(from[i]));
        from.resize(kept);
    };
    moveLines(batch.headwords, complete.headwords, read.headwords);
    moveLines(batch.body, complete.body, read.body);
    moveLines(batch.subEntryBody, complete.subEntryBody, read.subEntryBody);
    for (std::size_t i = complete.subEntries; i < batch.subEntries.size() && !over; ++i)
        read.subEntries.push_back({moved(batch.subEntries[i].headword), batch.subEntries[i].bodyCount});
    batch.subEntries.resize(complete.subEntries);
    batch.bytes.size = rest;
    reader.sorted = over ? 0 : reader.sorted - rest;
    if (over)
        reader.comments = CommentReading();
    else
        shiftCommentMarks(reader.comments, rest);
}

} // namespace

Card cardAt(const CardBatch& batch, std::size_t index)
{
    const CardEnd begin = index == 0 ? CardEnd{0, 0, 0, 0} : batch.cards[index - 1];
    const CardEnd end = batch.cards[index];
    return {batch.bytes.data.get(),
            batch.headwords.data() + begin.headwords,
            end.headwords - begin.headwords,
            batch.body.data() + begin.body,
            end.body - begin.body,
            batch.subEntries.data() + begin.subEntries,
            end.subEntries - begin.subEntries,
            batch.subEntryBody.data() + begin.subEntryBody,
            &batch.encoding,
            &batch.source};
}

bool readCards(SourceReader& reader, CardBatch& batch, std::size_t bytes)
{
    if (reader.failure)
        std::rethrow_exception(reader.failure);
    try {
        if (!reader.ended)
            gatherCards(reader, bytes);
    } catch (...) {
        reader.failure = std::current_exception();
    }
    handOverCards(reader, batch);
    if (!batch.cards.empty())
        return true;
    if (reader.failure)
        std::rethrow_exception(reader.failure);
    return false;
}
