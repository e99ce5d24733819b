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

void writeEntry(PendingEntry& entry, RuleSets& rules, EntryWriter& writer)
{
    entry.translation.append(QLatin1Char('\n'));
    applyRules(rules.block, entry.translation);
    writeText(writer, entry.headword, entry.bytes);
    writeText(writer, entry.translation, entry.bytes);
    entry.translation.resize(0);
}

} // namespace

RuleSets prepareRuleSets(const Json::Value& rules)
{
    return {prepareRules(ruleSet(rules, wordRulesKey)), prepareRules(ruleSet(rules, lineRulesKey)),
            prepareRules(ruleSet(rules, blockRulesKey))};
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

LineClass classifyLine(const char* line, std::size_t& size)
{
    if (size != 0 && line[0] == '#')
        return LineClass::skipped;
    if (size != 0 && line[size - 1] == '\r')
        --size;
    if (size == 0)
        return LineClass::skipped;
    return line[0] == '\t' ? LineClass::translation : LineClass::headword;
}

void takeLine(const char* line, std::size_t size, PendingEntry& entry, RuleSets& rules,
              EntryWriter& output)
{
    switch (classifyLine(line, size)) {
    case LineClass::skipped:
        return;
    case LineClass::translation:
        if (rules.line.rules.empty()) {
            appendTextFromBytes(entry.translation, line, size);
        } else {
            entry.line.resize(0);
            appendTextFromBytes(entry.line, line, size);
            applyRules(rules.line, entry.line);
            entry.translation.append(entry.line);
        }
        return;
    case LineClass::headword:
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
    if (!entry.headword.isEmpty())
        writeEntry(entry, rules, output);
}
