// Holds RE2's search for a rule to QRegExp's: a pattern, a NUL byte, then a text. The first byte
// chooses how the rest reads: as a pattern taken byte for byte, or as pieces of the patterns
// that the translation knows (so that most inputs take the RE2 path), laid out freely or in the
// shapes that hide where groups lie, over a text of the few characters those pieces match; it
// also chooses the replacement and the minimal flag, and whether in the byte model or in the
// Unicode mode, where the text holds letters of several scripts, pairs, stray bytes and digits
// beyond ASCII and RE2 searches its search bytes. The rule must rewrite the text as
// QString::replace does, and not take much longer than QRegExp alone.
#include "fuzzing.h"

#include "referencerules.h"
#include "rules/applyrules.h"
#include "rules/re2search.h"
#include "rules/rulefile.h"
#include "rules/text.h"

#include <QRegExp>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

const char* const pieces[] = {
    "a", "b", "c", "\\n", "\\t", ".", "[ab]", "[^a]", "[]a-c]", "[^\\]\\n]", "[a-]", "(", "(", "(?:",
    ")", ")", "|", "|", "*", "+", "?", "{2}", "{0,2}", "{1,}", "^", "$", "\\[", "\\]", "\\\\",
    "\xE9", "x", " ", "\\.", "[\xE0-\xFF]", "\\s", "\\w", "\\d", "\\W", "[\\w-]", "[^\\s]",
    // Groups whose place the match alone does not tell: the last item of a non-capturing group,
    // in one alternative only, optional, repeated, nested; anchors inside groups that a
    // back-reference repeats; and the parts that only the wider pattern reads.
    "(?:a(b))", "(?:(a)|b)", "(?:b|(a))", "(?:(a)?)", "(?:(a)b?)", "(?:(a))+", "(?:(a|b)){2}",
    "(?:a((b)))", "(^a)", "(a$)", "(^|b)", "\\1", "\\2", "(?:", "))", ")|", "|(", "(?=", "(?!",
    "\\b", "{3}", "{1,3}", "(^a)\\1", "(^\\w+) \\1", "(a|^b)\\1", "(b$|a)\\1",
};

const char textCharacters[] = "abc\n\t[]\\ x.\xE9\xFF" "1_\xA0\x85\xB2\xAA\xD7";
// Fewer characters, so that a group's text comes again, as back-references need.
const char fewTextCharacters[] = "ab ";

// In the Unicode mode, as UTF-8: letters, marks, spaces and digits of several scripts,
// characters beyond U+FFFF, bytes that begin no character and a character that stands for one.
const char* const unicodeCharacters[] = {
    "a", "b", "\n", "\t", "[", "]", " ", ".", "1", "_", "я", "Ё", "λ", "Ω", "漢", "か", "\u0301", "\u3000",
    "\u00A0", "\u2028", "\u0085", "\u0663", "\u00B2", "\u00E9", "😀", "\xF0\x9F", "\xFF", "\xC3",
    "\x80", "\xF3\xB0\x80\x80", "\xEE\xBE\x80",
};

std::string patternFromPieces(const std::string& bytes)
{
    std::string pattern;
    for (const char byte : bytes)
        pattern += pieces[static_cast<unsigned char>(byte) % std::size(pieces)];
    return pattern;
}

// Patterns whose groups lie where the match alone does not tell, back-references to groups with
// anchors, and the shapes that RE2's search is spared for, each "%" a run of up to three simple
// pieces, over a text of "a" and "b", so that
// they match often and a group's text comes again.
const char* const shapePieces[] = {"", "", "a", "b", "a*", "b+", "a?", "[ab]", ".", "(a|b)", "^", "$"};
const char* const shapes[] = {
    "(?:%(%))%", "(?:%|(%))%", "(?:(%)%)?%", "(?:%(%)%)+%", "(?:(%)%){2}%", "%(%(%)%)%",
    "(%)%\\1%", "(^%)%\\1%", "(^%)\\1%", "(%|^%)%\\1%", "%(%)%(%)%\\2%\\1%", "(%)\\1%",
    "(%$)%\\1%",
    // Patterns that match a whole text from its beginning, and their near misses; patterns whose
    // matches are a few short texts, some the beginning of others.
    "^%(.*)$", "^%.*$", "^%(.+)$", "^%(.*)%$", "^%(.*)|%$", "(a|ab|b)(b|)%", "%(a|b){1,2}%", "%[ab]{2}(a|)%",
    // Sequences of parts matched without going back, and their near misses.
    "a(%)b%", "a[ab]?(b+)%(a*)%", "a(b+)a?(b)%", "(a)[^a]*(a)%", "b(a{1,2})a?(b?)%",
    "a(a|ab|b)%b", "(a|ab)%(b)", "a(?:b%)?a%", "b( a*)?b%", "(b|ba)(a%)?b", "^a(%)b%", "^(a+)%",
    // A text refused right after a fixed beginning, and its near misses.
    "^%(?!%)%", "a(?!b)%", "b(?!ab)(%)%", "^a(?!ab)(.*)$", "(?!a)%", "%(?!ab)%(b)", "ab(?!%)(a*)",
};
const char shapeTextCharacters[] = "ab";

// The first byte chooses the shape; each three bytes after it give the next run of pieces.
std::string patternFromShape(const std::string& bytes)
{
    if (bytes.empty())
        return std::string();
    std::string pattern;
    std::size_t next = 1;
    for (const char* c = shapes[static_cast<unsigned char>(bytes[0]) % std::size(shapes)]; *c != 0; ++c) {
        if (*c != '%') {
            pattern += *c;
            continue;
        }
        for (const std::size_t end = next + 3; next < end && next < bytes.size(); ++next)
            pattern += shapePieces[static_cast<unsigned char>(bytes[next]) % std::size(shapePieces)];
    }
    return pattern;
}

std::string textFromCharacters(const std::string& bytes, const char* characters)
{
    const std::size_t count = std::strlen(characters);
    std::string text;
    for (const char byte : bytes)
        text += characters[static_cast<unsigned char>(byte) % count];
    return text;
}

std::string unicodeTextFromCharacters(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes)
        text += unicodeCharacters[static_cast<unsigned char>(byte) % std::size(unicodeCharacters)];
    return text;
}

// QRegExp parses the rest of a pattern again for each lookahead that is never closed, in time and
// memory that double with each: a handful keeps every input quick.
bool hasFewLookaheads(const std::string& pattern)
{
    int lookaheads = 0;
    for (std::size_t i = pattern.find("(?"); i != std::string::npos; i = pattern.find("(?", i + 1)) {
        if (i + 2 < pattern.size() && (pattern[i + 2] == '=' || pattern[i + 2] == '!'))
            ++lookaheads;
    }
    return lookaheads <= 6;
}

// `bytes` as a JSON string, each byte one character: quotes, backslashes and control characters
// escaped, the rest as it is (the reader takes bytes beyond ASCII unchanged).
std::string jsonString(const std::string& bytes)
{
    std::string json = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\' || byte < 0x20) {
            constexpr char digits[] = "0123456789abcdef";
            json += "\\u00";
            json += digits[byte >> 4];
            json += digits[byte & 0xF];
        } else {
            json += c;
        }
    }
    return json + "\"";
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

// The processor time that `rewrite` takes on a copy of `text`, the less of two runs, in seconds.
double cpuSeconds(const std::function<void(QString&)>& rewrite, const QString& text)
{
    double least = 1e9;
    for (int run = 0; run < 2; ++run) {
        QString copy = text;
        timespec start{};
        timespec end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        rewrite(copy);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        least = std::min(least, static_cast<double>(end.tv_sec - start.tv_sec) +
                                    static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9);
    }
    return least;
}

// The prepared rules take not much longer than the same rules searched by QRegExp alone. The
// margin is wide, for a sanitized build on a loaded machine: only the faults of a hundred times
// and more show, as RE2 building its automaton over and over or trying at every place.
void compareSpeed(PreparedRules& prepared, const QString& text)
{
    PreparedRules alone = prepared;
    std::vector<PreparedRule> rules = *alone.rules;
    for (PreparedRule& rule : rules) {
        rule.fast.reset();
        rule.filter.reset();
        rule.literal = false;
    }
    alone.rules = std::make_shared<const std::vector<PreparedRule>>(std::move(rules));
    const double tool = cpuSeconds([&prepared](QString& t) { applyRules(prepared, t); }, text);
    const double qregexp = cpuSeconds([&alone](QString& t) { applyRules(alone, t); }, text);
    require(tool <= 20 * qregexp + 0.05, "the rule takes not much longer than with QRegExp alone");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool fromPieces = data[0] % 2 == 0;
    const int replacementChoice = data[0] / 2 % 8;
    const bool minimal = data[0] / 16 % 2 == 1;
    const bool fewCharacters = data[0] / 32 % 2 == 1;
    const bool fromShapes = data[0] / 64 % 2 == 1;
    const bool unicode = data[0] / 128 % 2 == 1;
    auto [patternBytes, textBytes] = splitRulesAndText(data + 1, size - 1);
    if (fromPieces) {
        patternBytes = fromShapes ? patternFromShape(patternBytes.substr(0, 128))
                                  : patternFromPieces(patternBytes.substr(0, 64));
        if (unicode)
            textBytes = unicodeTextFromCharacters(textBytes);
        else
            textBytes = textFromCharacters(textBytes, fromShapes      ? shapeTextCharacters
                                                      : fewCharacters ? fewTextCharacters
                                                                      : textCharacters);
    }
    if (!hasFewLookaheads(patternBytes) || needsMuchMatchMemory(patternBytes))
        return 0;
    const TextEncoding encoding = unicode ? utf8Encoding() : TextEncoding();
    const QString pattern = textFromBytes(patternBytes, encoding);
    const QString text = textFromBytes(textBytes, encoding);
    std::string bytes;
    bool searchable = true;
    if (unicode)
        searchable = appendSearchBytes(bytes, text) && searchesSearchBytes(pattern);
    else
        appendBytesFromText(bytes, text);

    // The rule as a rule file holds it, with the replacement and the minimal flag chosen above:
    // what the tool refuses to load (a pattern too large or nested too deep for QRegExp to
    // compile in time) is not searched. The last two replacements name every group.
    const char* const replacements[] = {"#", "", "<\\1>", "\\2-\\1", "[\\3]", "\\1\\1",
                                        "<\\1|\\2|\\3|\\4|\\5|\\6|\\7|\\8|\\9>", "\\9\\8\\7\\6\\5\\4\\3\\2\\1"};
    const std::string ruleFile = std::string("{\"") + lineRulesKey + "\": [[" + jsonString(patternBytes) +
                                 ", " + jsonString(replacements[replacementChoice]) + ", \"regexp\", " +
                                 (minimal ? "true" : "false") + "]]}";
    Json::Value document;
    try {
        document = parseRuleFile(ruleFile, "rules.cfg");
    } catch (const std::runtime_error&) {
        return 0;
    }
    const Json::Value& rules = ruleSet(document, lineRulesKey);
    require(readRule(rules, 0).pattern == patternBytes, "the rule file holds the pattern byte for byte");
    if (mayGrowTooLarge(document, textBytes.size()))
        return 0;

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
    compareSpeed(prepared, text);
    return 0;
}
