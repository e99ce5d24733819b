#include "convert/convert.h"

#include "rules/applyrules.h"
#include "rules/rulefile.h"
#include "rules/text.h"

#include <QString>

#include <cstring>
#include <string>

namespace {

// Entry lines end in CR LF on every system, and so does any line break that a rule inserts.
void writeWithCrLf(std::ostream& output, const QByteArray& bytes)
{
    const char* begin = bytes.constData();
    const char* const end = begin + bytes.size();
    while (begin != end) {
        const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
        if (lf == nullptr) {
            output.write(begin, end - begin);
            return;
        }
        const char* lineEnd = static_cast<const char*>(lf);
        output.write(begin, lineEnd - begin);
        output.write("\r\n", 2);
        begin = lineEnd + 1;
    }
}

void writeEntry(std::ostream& output, const QString& headword, QString& translation,
                PreparedRules& blockRules)
{
    translation.append(QLatin1Char('\n'));
    applyRules(blockRules, translation);
    writeWithCrLf(output, bytesFromText(headword));
    writeWithCrLf(output, bytesFromText(translation));
    translation.resize(0);
}

} // namespace

std::int64_t convertEntries(std::istream& input, std::ostream& output, const Json::Value& rules)
{
    PreparedRules wordRules = prepareRules(ruleSet(rules, wordRulesKey));
    PreparedRules lineRules = prepareRules(ruleSet(rules, lineRulesKey));
    PreparedRules blockRules = prepareRules(ruleSet(rules, blockRulesKey));

    // A failure inside a read, such as exhausted memory, must end the run instead of passing
    // for the end of the input.
    input.exceptions(input.exceptions() | std::ios::badbit);

    std::string line;
    QString headword;
    QString translation;
    std::int64_t headwords = 0;
    while (output && std::getline(input, line)) {
        if (!line.empty() && line.front() == '#')
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.front() == '\t') {
            QString text = textFromBytes(line);
            applyRules(lineRules, text);
            translation.append(text);
            continue;
        }
        if (!headword.isEmpty())
            writeEntry(output, headword, translation, blockRules);
        headword = textFromBytes(line);
        applyRules(wordRules, headword);
        headword.append(QLatin1String("  "));
        ++headwords;
    }
    if (!headword.isEmpty())
        writeEntry(output, headword, translation, blockRules);
    return headwords;
}
