#include "convert/source.h"

#include "convert/toolong.h"
#include "rules/text.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The bytes read from the source at a time: few enough that they are still in the processor's
// first cache when their lines are sorted.
constexpr std::size_t readBlock = std::size_t(1) << 14;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The length of the text that `size` bytes hold: a NUL byte ends it.
std::size_t textLength(const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
}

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
// or else what it reads next, so that a read that fails loses none of the bytes before it.
void readMore(SourceReader& reader)
{
    SourceBytes& bytes = reader.read.bytes;
    reserve(bytes, bytes.size + readBlock);
    const std::streamsize atHand = reader.input->in_avail();
    const auto wanted = atHand > 0 ? std::min(atHand, static_cast<std::streamsize>(readBlock))
                                   : static_cast<std::streamsize>(readBlock);
    const std::streamsize got = reader.input->sgetn(bytes.data.get() + bytes.size, wanted);
    if (got <= 0) {
        reader.inputEnded = true;
        endSourceBytes(reader.encoding);
        return;
    }
    if (!reader.encoding.decided)
        takeSourceBytes(reader.encoding, bytes.data.get() + bytes.size, static_cast<std::size_t>(got));
    bytes.size += static_cast<std::size_t>(got);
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
// last byte, written over.
LineClass classifyLine(char* bytes, std::size_t& begin, std::size_t& size, bool cards)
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
    reader.read.cards.push_back({reader.read.headwords.size(), reader.read.body.size()});
    reader.entryReading = EntryReading();
    reader.cardReading = CardReading();
    reader.gathered = GatheredCard();
}

CardEnd lastCardEnd(const CardBatch& batch)
{
    return batch.cards.empty() ? CardEnd{0, 0} : batch.cards.back();
}

// A line whose text passes the most a text holds ends the reading with its message.
void requireLineLength(const SourceReader& reader, const char* line, std::size_t size)
{
    if (size > static_cast<std::size_t>(maxTextLength) &&
        textLength(line, size) > static_cast<std::size_t>(maxTextLength))
        throw lineTooLong(TextTooLong(), reader.lineNumber);
}

// The text of the body lines gathered for the card so far, each up to its NUL byte.
std::int64_t exactBodyLength(const SourceReader& reader)
{
    const char* bytes = reader.read.bytes.data.get();
    std::int64_t length = 0;
    for (std::size_t i = lastCardEnd(reader.read).body; i < reader.read.body.size(); ++i) {
        const SourceLine& line = reader.read.body[i];
        length += static_cast<std::int64_t>(textLength(bytes + line.begin, line.size));
    }
    return length;
}

// Adds a body line to the card being gathered, once the text of the card's body lines, the
// translation that they make without rules, is known to fit in a text; an entry is named by the
// line of its first headword, body lines before any headword by the line that passes the limit.
void gatherBody(SourceReader& reader, std::size_t begin, std::size_t size)
{
    const char* line = reader.read.bytes.data.get() + begin;
    requireLineLength(reader, line, size);
    GatheredCard& card = reader.gathered;
    auto length = static_cast<std::int64_t>(size);
    if (!card.exactLength && card.bodyLength + length > maxTextLength) {
        card.bodyLength = exactBodyLength(reader);
        card.exactLength = true;
    }
    if (card.exactLength)
        length = static_cast<std::int64_t>(textLength(line, size));
    if (card.bodyLength + length > maxTextLength)
        throw entryTooLong(TextTooLong(), card.firstHeadwordLine != 0 ? card.firstHeadwordLine : reader.lineNumber);
    card.bodyLength += length;
    reader.read.body.push_back({begin, size, reader.lineNumber});
    if (reader.cards)
        reader.cardReading.hasBody = reader.cardReading.hasHeadwords;
}

// Adds a headword line, first ending the card before it if it ends that card; true when it did.
bool gatherHeadword(SourceReader& reader, std::size_t begin, std::size_t size)
{
    const bool endsCard = headwordEndsCard(reader);
    if (endsCard)
        endCard(reader);
    requireLineLength(reader, reader.read.bytes.data.get() + begin, size);
    reader.read.headwords.push_back({begin, size, reader.lineNumber});
    if (reader.gathered.firstHeadwordLine == 0)
        reader.gathered.firstHeadwordLine = reader.lineNumber;
    if (reader.cards)
        reader.cardReading.hasHeadwords = true;
    else
        reader.entryReading.hasHeadword = true;
    return endsCard;
}

// Keeps a line that the bytes read so far don't end from holding more memory than its text
// needs: a directive's bytes, the bytes after a NUL byte and, in card reading, all but one of the
// spaces and TABs of a body line's indent are dropped as they come; a line whose text already
// passes the most a text holds, with room for a CR before its LF, ends the reading here, once a
// headword line has ended the card before it.
void trimUnfinishedLine(SourceReader& reader)
{
    SourceBytes& bytes = reader.read.bytes;
    char* line = bytes.data.get() + reader.sorted;
    const std::size_t size = bytes.size - reader.sorted;
    UnfinishedLine& unfinished = reader.unfinished;
    if (size == 0)
        return;
    if (unfinished.dropping) {
        bytes.size = reader.sorted + unfinished.kept;
        return;
    }
    const LineClass lineClass = classByFirstByte(line[0], reader.cards);
    if (lineClass == LineClass::skipped) {
        unfinished = {1, 1, true};
        bytes.size = reader.sorted + 1;
        return;
    }
    if (const void* nul = std::memchr(line + unfinished.lookedAt, '\0', size - unfinished.lookedAt)) {
        const auto kept = static_cast<std::size_t>(static_cast<const char*>(nul) - line) + 1;
        unfinished = {kept, kept, true};
        bytes.size = reader.sorted + kept;
        return;
    }
    std::size_t textSize = size;
    if (lineClass == LineClass::body && reader.cards) {
        // While the line is all indent it holds one byte and what has just been read.
        if (!unfinished.pastIndent) {
            const char* afterIndent = std::find_if_not(line, line + size, isBlank);
            if (afterIndent == line + size) {
                unfinished.lookedAt = 1;
                bytes.size = reader.sorted + 1;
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
        throw lineTooLong(TextTooLong(), number);
    }
}

// Finds the next line in the bytes read, reading more of the source as it needs: `begin` and
// `end` hold it, without its LF. False at the end of the source.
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
    ++reader.lineNumber;
    return true;
}

// Sorts lines into cards until a card has ended at or after `bytes` bytes, or the source ends.
void gatherCards(SourceReader& reader, std::size_t bytes)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    while (nextLine(reader, begin, end)) {
        std::size_t size = end - begin;
        switch (classifyLine(reader.read.bytes.data.get(), begin, size, reader.cards)) {
        case LineClass::skipped:
            break;
        case LineClass::body:
            gatherBody(reader, begin, size);
            break;
        case LineClass::headword:
            if (gatherHeadword(reader, begin, size) && begin >= bytes)
                return;
            break;
        }
    }
    // At the end, the card being gathered is complete if it has a headword; body lines without
    // one are dropped as the cards are handed over.
    if (reader.cards ? reader.cardReading.hasHeadwords : reader.entryReading.hasHeadword)
        endCard(reader);
    reader.ended = true;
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
    const bool over = reader.ended || reader.failure;

    std::swap(batch, read);
    // The encoding is decided once a line of the batch needs it: its lines have all been read.
    batch.encoding = reader.encoding.encoding;
    read.cards.clear();
    read.headwords.clear();
    read.body.clear();
    const std::size_t restSize = over ? 0 : batch.bytes.size - rest;
    reserve(read.bytes, restSize + readBlock);
    if (restSize != 0)
        std::memcpy(read.bytes.data.get(), batch.bytes.data.get() + rest, restSize);
    read.bytes.size = restSize;
    const auto moveLines = [&](std::vector<SourceLine>& from, std::size_t kept, std::vector<SourceLine>& to) {
        for (std::size_t i = kept; i < from.size() && !over; ++i)
            to.push_back({from[i].begin - rest, from[i].size, from[i].number});
        from.resize(kept);
    };
    moveLines(batch.headwords, complete.headwords, read.headwords);
    moveLines(batch.body, complete.body, read.body);
    batch.bytes.size = rest;
    reader.sorted = over ? 0 : reader.sorted - rest;
}

} // namespace

Card cardAt(const CardBatch& batch, std::size_t index)
{
    const CardEnd begin = index == 0 ? CardEnd{0, 0} : batch.cards[index - 1];
    const CardEnd end = batch.cards[index];
    return {batch.bytes.data.get(), batch.headwords.data() + begin.headwords, end.headwords - begin.headwords,
            batch.body.data() + begin.body, end.body - begin.body, &batch.encoding};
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
