#include "convert/entries.h"

#include "rules/rulefile.h"
#include "rules/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace {

// Entry lines are gathered in memory and handed to the output stream in pieces of about this
// size, so that the stream writes large blocks.
constexpr std::size_t outputChunk = 1 << 18;

// Entry lines end in CR LF on every system, and so does any line break that a rule inserts.
void writeWithCrLf(EntryWriter& writer, const std::string& bytes)
{
    const char* begin = bytes.data();
    const char* const end = begin + bytes.size();
    while (begin != end) {
        const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
        if (lf == nullptr) {
            writer.bytes.append(begin, end);
            break;
        }
        const char* lineEnd = static_cast<const char*>(lf);
        writer.bytes.append(begin, lineEnd);
        writer.bytes.append("\r\n", 2);
        begin = lineEnd + 1;
    }
    if (writer.stream != nullptr && writer.bytes.size() >= outputChunk)
        flush(writer);
}

void writeText(EntryWriter& writer, const QString& text, std::string& scratch, const TextEncoding& encoding)
{
    constexpr TextIndex piece = 1 << 16;
    for (TextIndex start = 0; start < text.size();) {
        TextIndex size = std::min(piece, text.size() - start);
        // The two halves of a character beyond U+FFFF are written together.
        if (start + size < text.size() && text[start + size - 1].isHighSurrogate() &&
            text[start + size].isLowSurrogate())
            ++size;
        scratch.clear();
        appendBytesFromText(scratch, QStringView(text).mid(start, size), encoding);
        writeWithCrLf(writer, scratch);
        start += size;
    }
}

// The length of the text that `size` bytes hold: a NUL byte ends it.
std::size_t textSize(const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
}

// What grew too long, `subject` such as "line 12", and which limit it met.
std::runtime_error tooLong(const TextTooLong& failure, const std::string& subject, const char* whole)
{
    if (failure.toSearch && failure.ruleSet != nullptr)
        return std::runtime_error("Rule " + std::to_string(failure.rule) + " of \"" + failure.ruleSet +
                                  "\" can't search " + subject + ", longer than " +
                                  std::to_string(maxSearchLength) +
                                  " bytes, the most a regular expression can search");
    const std::string limit = " longer than " + std::to_string(maxTextLength) + " bytes, the most ";
    if (failure.rule == 0 || failure.ruleSet == nullptr) {
        std::string message = subject + " is" + limit + whole + " can hold";
        message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        return std::runtime_error(message);
    }
    return std::runtime_error("Rule " + std::to_string(failure.rule) + " of \"" + failure.ruleSet +
                              "\" makes " + subject + limit + "a text can hold");
}

std::runtime_error lineTooLong(const TextTooLong& failure, const PendingEntry& entry)
{
    return tooLong(failure, "line " + std::to_string(entry.lineNumber), "a line");
}

// An entry is named by the line of its (first) headword; translation lines before any headword
// by their own.
std::runtime_error entryTooLong(const TextTooLong& failure, const PendingEntry& entry)
{
    const std::int64_t line = entry.entryLine != 0 ? entry.entryLine : entry.lineNumber;
    return tooLong(failure, "the entry of line " + std::to_string(line), "an entry");
}

// Appends a translation line's text to an entry's translation.
void appendToEntry(QString& translation, const QString& line, const PendingEntry& entry)
{
    if (translation.size() + static_cast<std::int64_t>(line.size()) > maxTextLength)
        throw entryTooLong(TextTooLong(), entry);
    translation.append(line);
}

// Appends a translation line's bytes to an entry's translation as its text.
void appendBytesToEntry(QString& translation, const char* bytes, std::size_t size, const PendingEntry& entry,
                        const TextEncoding& encoding)
{
    try {
        appendTextFromBytes(translation, bytes, size, encoding);
    } catch (const TextTooLong& failure) {
        if (textLength(bytes, size, encoding) > maxTextLength)
            throw;
        throw entryTooLong(failure, entry);
    }
}

// A translation block is its lines joined and one LF, rewritten by the block rules.
void finishTranslation(QString& translation, RuleSets& rules, const PendingEntry& entry)
{
    try {
        requireTextLength(translation.size() + 1);
        translation.append(QLatin1Char('\n'));
        applyRules(rules.block, translation);
    } catch (const TextTooLong& failure) {
        throw entryTooLong(failure, entry);
    }
}

// Makes the text of a headword line its entry's headword, followed by two spaces.
void makeHeadword(QString& headword, const char* line, std::size_t size, RuleSets& rules)
{
    headword.resize(0);
    appendTextFromBytes(headword, line, size, rules.source);
    applyRules(rules.word, headword);
    requireTextLength(headword.size() + 2);
    headword.append(QLatin1String("  "));
}

void writeEntry(PendingEntry& entry, RuleSets& rules, EntryWriter& writer)
{
    finishTranslation(entry.translation, rules, entry);
    writeText(writer, entry.headword, entry.bytes, rules.source);
    writeText(writer, entry.translation, entry.bytes, rules.source);
    entry.translation.resize(0);
}

// In DSL text a backslash escapes the byte after it, another backslash included, so in "\\~"
// the "~" is not escaped.
bool hasUnescapedTilde(const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\\')
            ++i;
        else if (bytes[i] == '~')
            return true;
    }
    return false;
}

// Appends `bytes` with every unescaped "~" replaced by `headword`.
void appendWithHeadword(std::string& out, const char* bytes, std::size_t size,
                        const std::string& headword)
{
    std::size_t copied = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\\') {
            ++i;
        } else if (bytes[i] == '~') {
            out.append(bytes + copied, i - copied);
            out.append(headword);
            copied = i + 1;
            // A long line of "~" and a long headword could ask for more than a text holds.
            requireTextLength(static_cast<std::int64_t>(out.size()));
        }
    }
    out.append(bytes + copied, size - copied);
}

// Makes the headword line's bytes what "~" stands for: its text without the braces of unsorted
// parts, keeping their text and the escaped braces, so "colo{u}r" gives "colour". Done when a
// "~" first needs it, as most cards have none.
const std::string& tildeText(CardHeadword& headword)
{
    if (headword.tildeReady)
        return headword.tilde;
    std::string& bytes = headword.tilde;
    const std::size_t size = textSize(bytes.data(), bytes.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '{' || c == '}')
            continue;
        bytes[kept++] = c;
        if (c == '\\' && i + 1 < size)
            bytes[kept++] = bytes[++i];
    }
    bytes.resize(kept);
    headword.tildeReady = true;
    return bytes;
}

// A body line in which "~" stands for the headword: rewritten once for each headword. Once the
// card has several headwords, each gets its own copy of the translation so far.
void takeBodyWithTilde(const char* body, std::size_t size, PendingEntry& entry, RuleSets& rules)
{
    if (entry.cardSize > 1 && !entry.ownTranslations) {
        for (std::size_t i = 0; i < entry.cardSize; ++i)
            entry.card[i].translation.append(entry.translation);
        entry.ownTranslations = true;
    }
    for (std::size_t i = 0; i < entry.cardSize; ++i) {
        entry.bytes.clear();
        appendWithHeadword(entry.bytes, body, size, tildeText(entry.card[i]));
        entry.line.resize(0);
        appendTextFromBytes(entry.line, entry.bytes.data(), entry.bytes.size(), rules.source);
        applyRules(rules.line, entry.line);
        appendToEntry(entry.ownTranslations ? entry.card[i].translation : entry.translation, entry.line, entry);
    }
}

// Takes a body line of a card whose headwords are known; `body` starts with the one TAB that
// stands for the line's indent.
void takeBody(const char* body, std::size_t size, PendingEntry& entry, RuleSets& rules)
{
    if (std::memchr(body, '~', size) != nullptr) {
        size = textSize(body, size);
        if (hasUnescapedTilde(body, size)) {
            takeBodyWithTilde(body, size, entry, rules);
            return;
        }
    }
    if (!entry.ownTranslations && rules.line.rules.empty()) {
        appendBytesToEntry(entry.translation, body, size, entry, rules.source);
        return;
    }
    entry.line.resize(0);
    appendTextFromBytes(entry.line, body, size, rules.source);
    applyRules(rules.line, entry.line);
    if (!entry.ownTranslations) {
        appendToEntry(entry.translation, entry.line, entry);
        return;
    }
    for (std::size_t i = 0; i < entry.cardSize; ++i)
        appendToEntry(entry.card[i].translation, entry.line, entry);
}

// Body lines before the first headword open the first card's body, taken in once its headwords
// are known.
void takeEarlyBody(PendingEntry& entry, RuleSets& rules)
{
    if (entry.earlyBody.empty())
        return;
    std::string early;
    early.swap(entry.earlyBody);
    const char* begin = early.data();
    const char* const end = begin + early.size();
    while (begin != end) {
        const char* lf = static_cast<const char*>(
            std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
        takeBody(begin, static_cast<std::size_t>(lf - begin), entry, rules);
        begin = lf + 1;
    }
}

// Each headword of the card gives its entry line, in source order; the block rules run once for
// each translation, shared or the headword's own.
void writeCard(PendingEntry& entry, RuleSets& rules, EntryWriter& writer)
{
    takeEarlyBody(entry, rules);
    if (entry.ownTranslations) {
        for (std::size_t i = 0; i < entry.cardSize; ++i) {
            CardHeadword& headword = entry.card[i];
            finishTranslation(headword.translation, rules, entry);
            writeText(writer, headword.entry, entry.bytes, rules.source);
            writeText(writer, headword.translation, entry.bytes, rules.source);
            headword.translation.resize(0);
        }
    } else {
        finishTranslation(entry.translation, rules, entry);
        for (std::size_t i = 0; i < entry.cardSize; ++i) {
            writeText(writer, entry.card[i].entry, entry.bytes, rules.source);
            writeText(writer, entry.translation, entry.bytes, rules.source);
        }
    }
    entry.translation.resize(0);
    entry.cardSize = 0;
    entry.cardHasBody = false;
    entry.ownTranslations = false;
}

void takeCardHeadword(const char* line, std::size_t size, PendingEntry& entry, RuleSets& rules,
                      EntryWriter& output)
{
    if (entry.cardHasBody)
        writeCard(entry, rules, output);
    if (entry.cardSize == entry.card.size())
        entry.card.emplace_back();
    if (entry.cardSize == 0)
        entry.entryLine = entry.lineNumber;
    CardHeadword& headword = entry.card[entry.cardSize];
    headword.tilde.assign(line, size);
    headword.tildeReady = false;
    makeHeadword(headword.entry, line, size, rules);
    ++entry.cardSize;
    ++entry.headwords;
}

// A body line's indent, a run of spaces and TABs, stands for one TAB.
void takeCardBody(const char* line, std::size_t size, PendingEntry& entry, RuleSets& rules)
{
    std::size_t indent = 1;
    while (indent < size && (line[indent] == '\t' || line[indent] == ' '))
        ++indent;
    // The last byte of the indent becomes its TAB; most lines are indented by one TAB already.
    const char* body = line + indent - 1;
    size -= indent - 1;
    if (body[0] != '\t') {
        entry.indented.assign(1, '\t');
        entry.indented.append(body + 1, size - 1);
        body = entry.indented.data();
    }
    if (entry.cardSize == 0) {
        entry.earlyBody.append(body, size);
        entry.earlyBody.push_back('\n');
        return;
    }
    if (!entry.cardHasBody) {
        takeEarlyBody(entry, rules);
        entry.cardHasBody = true;
    }
    takeBody(body, size, entry, rules);
}

} // namespace

namespace {

PreparedRules prepareRuleSet(const Json::Value& rules, const char* key, const TextEncoding& encoding)
{
    PreparedRules prepared = prepareRules(ruleSet(rules, key), encoding);
    prepared.key = key;
    return prepared;
}

} // namespace

RuleSets prepareRuleSets(const Json::Value& rules)
{
    // The rule file is UTF-8, whatever the source's encoding.
    const TextEncoding encoding = readsUnicode(rules) ? utf8Encoding() : TextEncoding();
    return {prepareRuleSet(rules, wordRulesKey, encoding), prepareRuleSet(rules, lineRulesKey, encoding),
            prepareRuleSet(rules, blockRulesKey, encoding), readsDslCards(rules), encoding};
}

bool hasAnyRule(const Json::Value& rules)
{
    for (const char* key : {wordRulesKey, lineRulesKey, blockRulesKey}) {
        const Json::Value& rulesOfKey = ruleSet(rules, key);
        if (rulesOfKey.isArray() && rulesOfKey.size() > 0)
            return true;
    }
    return false;
}

void flush(EntryWriter& writer)
{
    writer.stream->write(writer.bytes.data(), static_cast<std::streamsize>(writer.bytes.size()));
    writer.bytes.clear();
}

LineClass classifyLine(const char* line, std::size_t& size, bool cards)
{
    if (size != 0 && line[0] == '#')
        return LineClass::skipped;
    if (size != 0 && line[size - 1] == '\r')
        --size;
    if (size == 0)
        return LineClass::skipped;
    return line[0] == '\t' || (cards && line[0] == ' ') ? LineClass::translation : LineClass::headword;
}

void takeLine(const char* line, std::size_t size, PendingEntry& entry, RuleSets& rules,
              EntryWriter& output)
{
    ++entry.lineNumber;
    // An entry grown too long is told where it grows; any other text too long is this line's.
    try {
        switch (classifyLine(line, size, rules.cards)) {
        case LineClass::skipped:
            return;
        case LineClass::translation:
            if (rules.cards) {
                takeCardBody(line, size, entry, rules);
            } else if (rules.line.rules.empty()) {
                appendBytesToEntry(entry.translation, line, size, entry, rules.source);
            } else {
                entry.line.resize(0);
                appendTextFromBytes(entry.line, line, size, rules.source);
                applyRules(rules.line, entry.line);
                appendToEntry(entry.translation, entry.line, entry);
            }
            return;
        case LineClass::headword:
            if (rules.cards) {
                takeCardHeadword(line, size, entry, rules, output);
                return;
            }
            if (!entry.headword.isEmpty())
                writeEntry(entry, rules, output);
            entry.entryLine = entry.lineNumber;
            makeHeadword(entry.headword, line, size, rules);
            ++entry.headwords;
            return;
        }
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, entry);
    }
}

void finishEntries(PendingEntry& entry, RuleSets& rules, EntryWriter& output)
{
    try {
        if (rules.cards) {
            if (entry.cardSize != 0)
                writeCard(entry, rules, output);
            return;
        }
        if (!entry.headword.isEmpty())
            writeEntry(entry, rules, output);
    } catch (const TextTooLong& failure) {
        // Body lines kept for the first card, taken in only now.
        throw lineTooLong(failure, entry);
    }
}
