#include "convert/abbreviations.h"

#include "convert/source.h"
#include "convert/sourceencoding.h"
#include "convert/textbytes.h"
#include "rules/messages.h"
#include "rules/rulefile.h"

#include <QLatin1String>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <streambuf>

namespace {

// Hands on the bytes of the abbreviation file or of a file that it includes, and ends the reading
// once those of all of them pass the most it may hold, so that a mistaken file (a whole
// dictionary, a compressed stream that unpacks to gigabytes) is refused instead of filling memory.
class LimitedBytes : public std::streambuf {
public:
    LimitedBytes(std::streambuf& bytes, std::size_t& read, const std::string& path)
        : bytes_(bytes), read_(read), path_(path)
    {
    }
    LimitedBytes(std::unique_ptr<std::streambuf> owned, std::size_t& read, const std::string& path)
        : owned_(std::move(owned)), bytes_(*owned_), read_(read), path_(path)
    {
    }

protected:
    int_type underflow() override
    {
        const std::streamsize got = bytes_.sgetn(buffer_, sizeof buffer_);
        if (got <= 0)
            return traits_type::eof();
        read_ += static_cast<std::size_t>(got);
        if (read_ > maxAbbreviationBytes)
            throw std::runtime_error("The abbreviation file \"" + path_ + "\" holds more than " +
                                     std::to_string(maxAbbreviationBytes) + " bytes, the most it may hold");
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    std::unique_ptr<std::streambuf> owned_;
    std::streambuf& bytes_;
    std::size_t& read_;
    const std::string& path_;
    char buffer_[1 << 14];
};

bool isBlankChar(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

void trimBlanks(QString& text)
{
    TextIndex end = text.size();
    while (end > 0 && isBlankChar(text[end - 1]))
        --end;
    TextIndex begin = 0;
    while (begin < end && isBlankChar(text[begin]))
        ++begin;
    text = text.mid(begin, end - begin);
}

// The text of a source line in its encoding.
QString lineText(const Card& card, const SourceLine& line)
{
    QString text;
    appendSourceText(text, card.bytes + line.begin, line.size, *card.encoding);
    return text;
}

// A headword's text as a label: each escaped character as itself, the blanks around it dropped.
QString labelText(const QString& headword)
{
    QString label;
    for (TextIndex i = 0; i < headword.size(); ++i) {
        if (headword[i] == QLatin1Char('\\') && i + 1 < headword.size())
            ++i;
        label.append(headword[i]);
    }
    trimBlanks(label);
    return label;
}

// Whether the text between "[" and "]" is a tag of DSL markup, opening or closing, with or
// without attributes.
bool isDslTag(const QString& text, TextIndex begin, TextIndex end)
{
    static const char* const names[] = {"m",  "m0",  "m1",  "m2", "m3",   "m4",  "m5",  "m6",  "m7",  "m8", "m9",
                                        "trn", "!trs", "trs", "i",  "b",    "u",   "c",   "lang", "p",  "*",  "ex",
                                        "com", "'",    "ref", "url", "sub", "sup", "t",   "s",    "video"};
    if (begin < end && text[begin] == QLatin1Char('/'))
        ++begin;
    TextIndex nameEnd = begin;
    while (nameEnd < end && text[nameEnd] != QLatin1Char(' '))
        ++nameEnd;
    const QString name = text.mid(begin, nameEnd - begin);
    for (const char* known : names) {
        if (name == QLatin1String(known))
            return true;
    }
    return false;
}

// A body line as plain text: its tags and the marks of its references removed, its escapes and
// doubled brackets decoded, the blanks around it dropped.
QString plainText(const QString& line)
{
    QString plain;
    const TextIndex size = line.size();
    for (TextIndex i = 0; i < size; ++i) {
        const QChar c = line[i];
        const bool doubled = i + 1 < size && line[i + 1] == c;
        if (c == QLatin1Char('\\')) {
            if (i + 1 < size)
                plain.append(line[++i]);
            continue;
        }
        if ((c == QLatin1Char('[') || c == QLatin1Char(']')) && doubled) {
            plain.append(c);
            ++i;
            continue;
        }
        // The marks of a reference, <<word>>, leave the word.
        if ((c == QLatin1Char('<') || c == QLatin1Char('>')) && doubled) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const TextIndex close = line.indexOf(QLatin1Char(']'), i + 1);
            if (close >= 0 && isDslTag(line, i + 1, close)) {
                i = close;
                continue;
            }
        }
        plain.append(c);
    }
    trimBlanks(plain);
    return plain;
}

// A meaning as the attribute `title="..."` that a label's tag gets, with a backslash before each
// "\", """, "[" and "]", as the format escapes them, so that the title ends only at its closing
// quote and the tag at its bracket.
QString escapedTitle(const QString& meaning)
{
    QString title = QStringLiteral(" title=\"");
    for (const QChar c : meaning) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            title.append(QLatin1Char('\\'));
        title.append(c);
    }
    title.append(QLatin1Char('"'));
    return title;
}

QString meaningOf(const Card& card, const SourceLine* body, std::size_t count)
{
    QString meaning;
    for (std::size_t i = 0; i < count; ++i) {
        const QString plain = plainText(lineText(card, body[i]));
        if (plain.isEmpty())
            continue;
        if (!meaning.isEmpty())
            meaning.append(QLatin1String("; "));
        meaning.append(plain);
    }
    return meaning;
}

void addLabels(Abbreviations& abbreviations, const Card& card, const SourceLine* headwords, std::size_t headwordCount,
               const SourceLine* body, std::size_t bodyCount)
{
    const QString meaning = meaningOf(card, body, bodyCount);
    if (meaning.isEmpty())
        return;
    const QString title = escapedTitle(meaning);
    for (std::size_t i = 0; i < headwordCount; ++i) {
        const QString label = labelText(lineText(card, headwords[i]));
        if (!label.isEmpty() && !abbreviations.titles.contains(label))
            abbreviations.titles.insert(label, title);
    }
}

bool startsWith(const QChar* text, TextIndex size, TextIndex at, const char* latin1)
{
    const auto length = static_cast<TextIndex>(std::strlen(latin1));
    if (at + length > size)
        return false;
    for (TextIndex i = 0; i < length; ++i) {
        if (text[at + i] != QLatin1Char(latin1[i]))
            return false;
    }
    return true;
}

// Whether the "[" at `at` starts a tag, as the text from `from` reads: neither escaped by a
// backslash nor the second of a doubled "[[". Of the run of "[" before it, the first is escaped
// after an odd run of backslashes, and the others pair up from the left.
bool isTagStart(const QChar* text, TextIndex from, TextIndex at)
{
    TextIndex brackets = 0;
    TextIndex i = at;
    while (i > from && text[i - 1] == QLatin1Char('[')) {
        ++brackets;
        --i;
    }
    TextIndex backslashes = 0;
    while (i > from && text[i - 1] == QLatin1Char('\\')) {
        ++backslashes;
        --i;
    }
    const TextIndex unescaped = brackets - backslashes % 2;
    return unescaped >= 0 && unescaped % 2 == 0;
}

} // namespace

Abbreviations readAbbreviations(AbbreviationFile& file, bool unicode, const SourceIncludes& includes)
{
    if (includes.output == file.file.identity)
        throw std::runtime_error("The abbreviation file " + quoted(file.path) + " is the output file");
    Abbreviations abbreviations;
    abbreviations.path = file.path;
    // The bytes of the files it includes count toward its limit too.
    std::size_t read = 0;
    LimitedBytes bytes(*file.file.bytes, read, file.path);
    SourceIncludes own = includes;
    own.directory = file.file.directory;
    own.identity = file.file.identity;
    if (includes.open) {
        own.open = [&includes, &read, &file](const std::string& path, const std::string& directory) {
            IncludedFile included = includes.open(path, directory);
            included.bytes = std::make_unique<LimitedBytes>(std::move(included.bytes), read, file.path);
            return included;
        };
    }
    SourceReader reader(bytes, true, startSourceEncoding(file.file.form, unicode, true), own);
    // Its lines are named in messages as those of an included file are.
    reader.origin.name = file.path;
    CardBatch batch;
    while (readCards(reader, batch, std::size_t(1) << 16)) {
        for (std::size_t i = 0; i < batch.cards.size(); ++i) {
            const Card card = cardAt(batch, i);
            addLabels(abbreviations, card, card.headwords, card.headwordCount, card.body, card.bodyCount);
            const SourceLine* body = card.subEntryBody;
            for (std::size_t j = 0; j < card.subEntryCount; ++j) {
                addLabels(abbreviations, card, &card.subEntries[j].headword, 1, body, card.subEntries[j].bodyCount);
                body += card.subEntries[j].bodyCount;
            }
        }
    }
    if (file.file.readFailed && file.file.readFailed())
        throw std::runtime_error("can't read" + file.path);
    return abbreviations;
}

Abbreviations abbreviationsFor(const Json::Value& document, const AbbreviationOpener& open,
                               const SourceIncludes& includes)
{
    if (!open || !readsDslAbbreviations(document) || !readsDslCards(document))
        return Abbreviations();
    std::optional<AbbreviationFile> file = open();
    if (!file)
        return Abbreviations();
    return readAbbreviations(*file, readsUnicode(document), includes);
}

bool lineHasLabelTag(const char* bytes, std::size_t size)
{
    const char* end = bytes + size;
    for (const char* at = bytes; (at = static_cast<const char*>(std::memchr(at, '[', static_cast<std::size_t>(end - at))));
         ++at) {
        if (end - at >= 3 && at[1] == 'p' && at[2] == ']')
            return true;
    }
    return false;
}

std::optional<LabelPlace> nextLabel(const QString& text, TextIndex from, QString& label)
{
    const QChar* data = text.constData();
    const TextIndex size = text.size();
    // Qt finds the next "[" faster than a loop that reads each character.
    for (TextIndex i = text.indexOf(QLatin1Char('['), from); i >= 0; i = text.indexOf(QLatin1Char('['), i + 1)) {
        if (!startsWith(data, size, i, "[p]") || !isTagStart(data, from, i))
            continue;
        label.resize(0);
        TextIndex j = i + 3;
        while (j < size) {
            const QChar d = data[j];
            const bool doubled = j + 1 < size && data[j + 1] == d;
            if (d == QLatin1Char('\\')) {
                if (j + 1 < size)
                    label.append(data[j + 1]);
                j += 2;
            } else if ((d == QLatin1Char('[') || d == QLatin1Char(']')) && doubled) {
                label.append(d);
                j += 2;
            } else if (d == QLatin1Char('[') || d == QLatin1Char(']')) {
                break;
            } else {
                label.append(d);
                ++j;
            }
        }
        if (startsWith(data, size, j, "[/p]"))
            return LabelPlace{i, j};
        // A tag or a stray bracket inside: no label, and the search goes on from there.
        i = j - 1;
    }
    return std::nullopt;
}

void addTitles(QString& text, TextIndex from, const Abbreviations& abbreviations, QString& label)
{
    TextIndex at = from;
    while (const std::optional<LabelPlace> place = nextLabel(text, at, label)) {
        at = place->end + 4;
        const auto found = abbreviations.titles.constFind(label);
        if (found == abbreviations.titles.constEnd())
            continue;
        requireTextLength(static_cast<std::int64_t>(text.size()) + found->size());
        // Between "[p" and "]".
        text.insert(place->tag + 2, *found);
        at += found->size();
    }
}
