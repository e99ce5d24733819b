// Holds RE2's search for a rule to QRegExp's: a pattern, a NUL byte, then a text. The first byte
// chooses how the rest reads: as a pattern taken byte for byte, or as pieces of the patterns
// that the translation knows (so that most inputs take the RE2 path) over a text of the few
// characters those pieces match; and whether in the byte model or in the Unicode mode, where the
// text holds letters of many scripts, pairs, stray bytes and digits beyond ASCII and RE2
// searches its search bytes.
#include "fuzzing.h"

#include "referencerules.h"
#include "rules/applyrules.h"
#include "rules/re2search.h"
#include "rules/rulefile.h"
#include "rules/text.h"

#include <QRegExp>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <iterator>
#include <string>

namespace {

const char* const pieces[] = {
    "a", "b", "c", "\\n", "\\t", ".", "[ab]", "[^a]", "[]a-c]", "[^\\]\\n]", "[a-]", "(", "(", "(?:",
    ")", ")", "|", "|", "*", "+", "?", "{2}", "{0,2}", "{1,}", "^", "$", "\\[", "\\]", "\\\\",
    "\xE9", "x", " ", "\\.", "[\xE0-\xFF]", "\\s", "\\w", "\\d", "\\W", "[\\w-]", "[^\\s]",
};

const char textCharacters[] = "abc\n\t[]\\ x.\xE9\xFF" "1_\xA0\x85\xB2\xAA\xD7";

// In the Unicode mode, as UTF-8: letters, marks, spaces and digits of several scripts, a
// character beyond U+FFFF and bytes that begin no character.
const char* const unicodeCharacters[] = {
    "a", "b", "\n", "\t", "[", "]", " ", ".", "1", "_", "я", "Ё", "λ", "Ω", "漢", "か", "\u0301", "\u3000",
    "\u00A0", "\u2028", "\u0085", "\u0663", "\u00B2", "\u00E9", "😀", "\xF0\x9F", "\xFF", "\xC3",
};

std::string patternFromPieces(const std::string& bytes)
{
    std::string pattern;
    for (const char byte : bytes)
        pattern += pieces[static_cast<unsigned char>(byte) % std::size(pieces)];
    return pattern;
}

std::string textFromCharacters(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes)
        text += textCharacters[static_cast<unsigned char>(byte) % (sizeof textCharacters - 1)];
    return text;
}

std::string unicodeTextFromCharacters(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes)
        text += unicodeCharacters[static_cast<unsigned char>(byte) % std::size(unicodeCharacters)];
    return text;
}

// Every search that the replacement loops make, from every index, finds QRegExp's match.
void compareEverySearch(const re2::RE2& expression, QRegExp& rx, const QString& text,
                        const std::string& bytes)
{
    for (TextIndex from = 0; from <= text.size(); ++from) {
        TextIndex index = -1;
        TextIndex length = -1;
        if (!findRe2(expression, bytes, from, index, length))
            index = -1;
        for (const QRegExp::CaretMode caret : {QRegExp::CaretAtZero, QRegExp::CaretWontMatch}) {
            if (caret == QRegExp::CaretWontMatch && from == 0)
                continue;
            const int expected = rx.indexIn(text, static_cast<int>(from), caret);
            require(index == expected, "RE2 finds a match where QRegExp does");
            require(expected == -1 || length == rx.matchedLength(), "RE2's match is as long as QRegExp's");
        }
    }
}

// Where the superset finds nothing, QRegExp finds nothing, greedy or minimal.
void compareSuperset(const QString& pattern, const QString& text, const std::string& bytes)
{
    const auto translated = re2Pattern(pattern, Translation::superset);
    if (!translated)
        return;
    const auto expression = compileRe2(*translated);
    if (expression == nullptr || matchesRe2(*expression, bytes))
        return;
    for (const bool minimal : {false, true}) {
        QRegExp rx(pattern);
        rx.setMinimal(minimal);
        require(rx.indexIn(text) == -1, "QRegExp finds no match where the superset finds none");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool fromPieces = data[0] % 2 == 0;
    const int replacementChoice = data[0] / 2 % 4;
    const bool unicode = data[0] / 8 % 2 == 1;
    auto [patternBytes, textBytes] = splitRulesAndText(data + 1, size - 1);
    if (fromPieces) {
        patternBytes = patternFromPieces(patternBytes.substr(0, 64));
        textBytes = unicode ? unicodeTextFromCharacters(textBytes) : textFromCharacters(textBytes);
    }
    const TextEncoding encoding = unicode ? utf8Encoding() : TextEncoding();
    const QString pattern = textFromBytes(patternBytes, encoding);
    const QString text = textFromBytes(textBytes, encoding);
    std::string bytes;
    bool searchable = true;
    if (unicode)
        searchable = appendSearchBytes(bytes, text) && searchesSearchBytes(pattern);
    else
        appendBytesFromText(bytes, text);

    QRegExp rx(pattern);
    if (searchable) {
        if (const auto translated = re2Pattern(pattern, Translation::exact)) {
            require(rx.isValid(), "only valid patterns are translated");
            const auto expression = compileRe2(*translated);
            // Searching from every index costs the square of the text's length.
            if (expression != nullptr && text.size() <= 512)
                compareEverySearch(*expression, rx, text, bytes);
        }
        if (rx.isValid())
            compareSuperset(pattern, text, bytes);
    }

    const char* const replacements[] = {"#", "", "<\\1>", "\\2-\\1"};
    Json::Value rule(Json::arrayValue);
    rule.append(patternBytes);
    rule.append(replacements[replacementChoice]);
    rule.append("regexp");
    Json::Value rules(Json::arrayValue);
    rules.append(rule);
    Json::Value document(Json::objectValue);
    document[lineRulesKey] = rules;
    if (mayGrowTooLarge(document, textBytes.size()))
        return 0;
    QString expected = text;
    QString rewritten = text;
    PreparedRules prepared = prepareRules(rules, encoding);
    try {
        applyRulesPlainly(rules, expected, encoding);
        applyRules(prepared, rewritten);
    } catch (const std::length_error&) {
        return 0;
    }
    require(rewritten == expected, "the RE2 path rewrites as QString::replace does");
    return 0;
}
