#include "convert/entries.h"

#include "rules/rulefile.h"
#include "rules/text.h"

#include <algorithm>
#include <cstring>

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

void writeText(EntryWriter& writer, const QString& text, std::string& scratch)
{
    constexpr int piece = 1 << 16;
    for (int start = 0; start < text.size(); start += piece) {
        scratch.clear();
        appendBytesFromText(scratch, QStringView(text).mid(start, std::min(piece, text.size() - start)));
        writeWithCrLf(writer, scratch);
    }
}

// A translation block is its lines joined and one LF, rewritten by the block rules.
void finishTranslation(QString& translation, RuleSets& rules)
{
    translation.append(QLatin1Char('\n'));
    applyRules(rules.block, translation);
}

void writeEntry(PendingEntry& entry, RuleSets& rules, EntryWriter& writer)
{
    finishTranslation(entry.translation, rules);
    writeText(writer, entry.headword, entry.bytes);
    writeText(writer, entry.translation, entry.bytes);
    entry.translation.resize(0);
}

// The length of the text that `size` bytes hold: a NUL byte ends it.
std::size_t textSize(const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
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

// Appends the headword line `bytes` without the braces of its unsorted parts, keeping their
// text and the escaped braces: "colo{u}r" gives "colour".
void appendWithoutBraces(std::string& out, const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '{' || c == '}')
            continue;
        out.push_back(c);
        if (c == '\\' && i + 1 < size)
            out.push_back(bytes[++i]);
    }
}

// Appends a body line's text: one TAB for its indent, then `rest`, the bytes after the indent.
void appendBodyText(QString& text, const char* rest, std::size_t size)
{
    requireTextLength(text.size() + 1);
    text.append(QLatin1Char('\t'));
    appendTextFromBytes(text, rest, size);
}

// A body line in which "~" stands for the headword: rewritten once for each headword. Once the
// card has several headwords, each gets its own copy of the translation so far.
void takeBodyWithTilde(const char* rest, std::size_t size, PendingEntry& entry, RuleSets& rules)
{
    if (entry.cardSize > 1 && !entry.ownTranslations) {
        for (std::size_t i = 0; i < entry.cardSize; ++i)
            entry.card[i].translation.append(entry.translation);
        entry.ownTranslations = true;
    }
    for (std::size_t i = 0; i < entry.cardSize; ++i) {
        entry.bytes.clear();
        appendWithHeadword(entry.bytes, rest, size, entry.card[i].tilde);
        entry.line.resize(0);
        appendBodyText(entry.line, entry.bytes.data(), entry.bytes.size());
        applyRules(rules.line, entry.line);
        (entry.ownTranslations ? entry.card[i].translation : entry.translation).append(entry.line);
    }
}

// Takes a body line of a card whose headwords are known; `rest` is the line after its indent.
void takeBody(const char* rest, std::size_t size, PendingEntry& entry, RuleSets& rules)
{
    if (std::memchr(rest, '~', size) != nullptr) {
        size = textSize(rest, size);
        if (hasUnescapedTilde(rest, size)) {
            takeBodyWithTilde(rest, size, entry, rules);
            return;
        }
    }
    if (!entry.ownTranslations && rules.line.rules.empty()) {
        appendBodyText(entry.translation, rest, size);
        return;
    }
    entry.line.resize(0);
    appendBodyText(entry.line, rest, size);
    applyRules(rules.line, entry.line);
    if (!entry.ownTranslations) {
        entry.translation.append(entry.line);
        return;
    }
    for (std::size_t i = 0; i < entry.cardSize; ++i)
        entry.card[i].translation.append(entry.line);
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
    if (!entry.ownTranslations)
        finishTranslation(entry.translation, rules);
    for (std::size_t i = 0; i < entry.cardSize; ++i) {
        CardHeadword& headword = entry.card[i];
        if (entry.ownTranslations)
            finishTranslation(headword.translation, rules);
        writeText(writer, headword.entry, entry.bytes);
        writeText(writer, entry.ownTranslations ? headword.translation : entry.translation, entry.bytes);
        headword.translation.resize(0);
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
    CardHeadword& headword = entry.card[entry.cardSize];
    headword.tilde.clear();
    appendWithoutBraces(headword.tilde, line, textSize(line, size));
    headword.entry.resize(0);
    appendTextFromBytes(headword.entry, line, size);
    applyRules(rules.word, headword.entry);
    headword.entry.append(QLatin1String("  "));
    ++entry.cardSize;
    ++entry.headwords;
}

// A body line's indent, a run of spaces and TABs, stands for one TAB.
void takeCardBody(const char* line, std::size_t size, PendingEntry& entry, RuleSets& rules)
{
    std::size_t indent = 1;
    while (indent < size && (line[indent] == '\t' || line[indent] == ' '))
        ++indent;
    const char* rest = line + indent;
    size -= indent;
    if (entry.cardSize == 0) {
        entry.earlyBody.append(rest, size);
        entry.earlyBody.push_back('\n');
        return;
    }
    if (!entry.cardHasBody) {
        takeEarlyBody(entry, rules);
        entry.cardHasBody = true;
    }
    takeBody(rest, size, entry, rules);
}

} // namespace

RuleSets prepareRuleSets(const Json::Value& rules)
{
    return {prepareRules(ruleSet(rules, wordRulesKey)), prepareRules(ruleSet(rules, lineRulesKey)),
            prepareRules(ruleSet(rules, blockRulesKey)), readsDslCards(rules)};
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
    switch (classifyLine(line, size, rules.cards)) {
    case LineClass::skipped:
        return;
    case LineClass::translation:
        if (rules.cards) {
            takeCardBody(line, size, entry, rules);
        } else if (rules.line.rules.empty()) {
            appendTextFromBytes(entry.translation, line, size);
        } else {
            entry.line.resize(0);
            appendTextFromBytes(entry.line, line, size);
            applyRules(rules.line, entry.line);
            entry.translation.append(entry.line);
        }
        return;
    case LineClass::headword:
        if (rules.cards) {
            takeCardHeadword(line, size, entry, rules, output);
            return;
        }
        if (!entry.headword.isEmpty())
            writeEntry(entry, rules, output);
        entry.headword.resize(0);
        appendTextFromBytes(entry.headword, line, size);
        applyRules(rules.word, entry.headword);
        entry.headword.append(QLatin1String("  "));
        ++entry.headwords;
        return;
    }
}

void finishEntries(PendingEntry& entry, RuleSets& rules, EntryWriter& output)
{
    if (rules.cards) {
        if (entry.cardSize != 0)
            writeCard(entry, rules, output);
        return;
    }
    if (!entry.headword.isEmpty())
        writeEntry(entry, rules, output);
}
