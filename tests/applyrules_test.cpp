#include "rules/applyrules.h"
#include "rules/patternlimits.h"
#include "rules/text.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <pthread.h>

namespace {

Json::Value rule(const std::string& pattern, const std::string& replacement, const std::string& kind,
                 bool minimal)
{
    Json::Value value(Json::arrayValue);
    value.append(pattern);
    value.append(replacement);
    value.append(kind);
    value.append(minimal);
    return value;
}

std::string bytesOf(const QString& text)
{
    return bytesFromText(text).toStdString();
}

struct OneRuleCase {
    const char* kind;
    std::string pattern;
    std::string replacement;
    bool minimal;
    std::string text;
    std::string expected;
};

void PrintTo(const OneRuleCase& c, std::ostream* os)
{
    *os << '[' << c.kind << "] " << c.pattern << " -> " << c.replacement
        << (c.minimal ? " (minimal)" : "") << " on \"" << c.text << '"';
}

class OneRule : public testing::TestWithParam<OneRuleCase> {};

TEST_P(OneRule, RewritesText)
{
    const OneRuleCase& c = GetParam();
    Json::Value rules(Json::arrayValue);
    rules.append(rule(c.pattern, c.replacement, c.kind, c.minimal));
    EXPECT_EQ(rewrite(rules, c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(PlainText, OneRule, testing::Values(
    // Occurrences never overlap and the replacement is not searched again.
    OneRuleCase{"", "aa", "b", false, "aaa", "ba"},
    OneRuleCase{"", "a", "aa", false, "aba", "aabaa"},
    OneRuleCase{"", "abc", "x", false, "ABC", "ABC"},
    OneRuleCase{"", "a", "b", true, "cab", "cbb"},
    OneRuleCase{"", "a.c", "x", false, "abc a.c", "abc x"},
    // Any kind but exactly "regexp" is plain text.
    OneRuleCase{"Regexp", "a.c", "x", false, "abc a.c", "abc x"},
    OneRuleCase{"regexp ", "a.c", "x", false, "abc a.c", "abc x"},
    OneRuleCase{"plain", "(a)", "\\1", false, "(a)", "\\1"},
    OneRuleCase{"", "", "-", false, "ab", "-a-b-"},
    OneRuleCase{"", "", "-", false, "", "-"},
    OneRuleCase{"", "", "", false, "ab", "ab"},
    OneRuleCase{"", "a", "b", false, "", ""},
    // Bytes beyond ASCII are matched exactly, one character per byte.
    OneRuleCase{"", "\xC3\xA9", "e", false, "caf\xC3\xA9 \xC3\xA8", "cafe \xC3\xA8"},
    OneRuleCase{"", "\xA9", "", false, "\xC3\xA9", "\xC3"}));

INSTANTIATE_TEST_SUITE_P(RegularExpression, OneRule, testing::Values(
    // Longest match, or shortest with the minimal flag.
    OneRuleCase{"regexp", "a.+b", "#", false, "a1b a2b", "#"},
    OneRuleCase{"regexp", "a.+b", "#", true, "a1b a2b", "# #"},
    OneRuleCase{"regexp", "a|ab", "x", false, "ab", "x"},
    OneRuleCase{"regexp", "a|ab", "x", true, "ab", "xb"},
    // Anchors: the start and the very end of the text only.
    OneRuleCase{"regexp", "^a", "b", false, "aaa", "baa"},
    OneRuleCase{"regexp", "x$", "y", false, "ax", "ay"},
    OneRuleCase{"regexp", "x$", "y", false, "ax\n", "ax\n"},
    OneRuleCase{"regexp", "^$", "x", false, "", "x"},
    OneRuleCase{"regexp", "^$", "x", false, "a", "a"},
    // Empty matches.
    OneRuleCase{"regexp", "x?", "-", false, "abc", "-a-b-c-"},
    OneRuleCase{"regexp", "x?", "-", false, "axb", "-a--b-"},
    OneRuleCase{"regexp", "x?", "-", true, "axb", "-a-x-b-"},
    OneRuleCase{"regexp", "", "-", false, "ab", "-a-b-"},
    OneRuleCase{"regexp", "a*", "<\\1>", false, "", "<\\1>"},
    // Back-references: one digit, up to the number of groups.
    OneRuleCase{"regexp", "(a)(b)", "\\2\\1", false, "abab", "baba"},
    OneRuleCase{"regexp", "(a)(b)", "\\12", false, "ab", "a2"},
    OneRuleCase{"regexp", "(a)(b)", "\\3", false, "ab", "\\3"},
    OneRuleCase{"regexp", "(a)(b)", "\\0", false, "ab", "\\0"},
    OneRuleCase{"regexp", "ab", "\\1", false, "ab", "\\1"},
    OneRuleCase{"regexp", "(a)", "x\\", false, "a", "x\\"},
    OneRuleCase{"regexp", "(a)", "\\\\1", false, "a", "\\a"},
    OneRuleCase{"regexp", "(a)", "\\x\\1", false, "a", "\\xa"},
    OneRuleCase{"regexp", "(a)|(b)", "[\\1\\2]", false, "ab", "[a][b]"},
    OneRuleCase{"regexp", "(\\\\1)", "\\1\\1", false, "\\1", "\\1\\1"},
    // The Latin-1 superscript digits are digits too.
    OneRuleCase{"regexp", "(a)b", "<\\\xB9>", false, "ab", "<a>"},
    OneRuleCase{"regexp", "(a)b", "<\\\xB2>", false, "ab", "<\\\xB2>"},
    // A pattern of ten groups or more still reads one digit: \10 is group 1, then 0.
    OneRuleCase{"regexp", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "\\10", false, "abcdefghij", "a0"},
    OneRuleCase{"regexp", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "\\11\\9|", false,
                "abcdefghijk-abcdefghijk", "a1i|-a1i|"},
    OneRuleCase{"regexp", "^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "\\1", false, "abcdefghijabcdefghij",
                "aabcdefghij"},
    OneRuleCase{"regexp", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(x?)", "\\1\\11", false, "abcdefghij",
                "aa1"},
    OneRuleCase{"regexp", "(a?)(b?)(c?)(d?)(e?)(f?)(g?)(h?)(i?)(j?)", "<\\1>", false, "az",
                "<a><>z<>"},
    // Word boundaries see the replacement just inserted only when it has back-references.
    OneRuleCase{"regexp", "\\b(\\w)", "[\\1]", false, "ab cd", "[a][b] [c][d]"},
    OneRuleCase{"regexp", "\\b\\w", "#", false, "ab cd", "#b #d"},
    // Alternatives inside a group after a literal start.
    OneRuleCase{"regexp", "\\[/?(b|i)\\]", "", false, "[b]x[/i][u]", "x[u]"},
    OneRuleCase{"regexp", "<(b|i)>|\\[", "#", false, "a[<b>", "a##"},
    // Case always matters.
    OneRuleCase{"regexp", "abc", "x", false, "ABC abc", "ABC x"},
    // An invalid expression matches nothing.
    OneRuleCase{"regexp", "(a", "x", false, "aa", "aa"},
    OneRuleCase{"regexp", "[", "x", false, "[", "["},
    // Classes judge single bytes: \s takes the A0 inside a Cyrillic letter.
    OneRuleCase{"regexp", "\\s", "_", false, "\xD1\x80\xD0\xA0 x", "\xD1\x80\xD0__x"},
    OneRuleCase{"regexp", "[\xC3\xA9]", "e", false, "\xC3\xA8", "e\xA8"}));

// One rule on UTF-8 text, in the byte model and in the Unicode mode.
struct ModeCase {
    const char* kind;
    std::string pattern;
    std::string replacement;
    std::string text;
    std::string inBytes;
    std::string inCharacters;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << '[' << c.kind << "] " << c.pattern << " -> " << c.replacement << " on \"" << c.text << '"';
}

class OneRuleInEachMode : public testing::TestWithParam<ModeCase> {};

TEST_P(OneRuleInEachMode, RewritesBytesOrCharacters)
{
    const ModeCase& c = GetParam();
    Json::Value rules(Json::arrayValue);
    rules.append(rule(c.pattern, c.replacement, c.kind, false));
    EXPECT_EQ(rewrite(rules, c.text), c.inBytes);
    EXPECT_EQ(rewriteUnicode(rules, c.text), c.inCharacters);
}

INSTANTIATE_TEST_SUITE_P(Letters, OneRuleInEachMode, testing::Values(
    // The bytes 85 and A0 inside Cyrillic letters are white space to the byte model.
    ModeCase{"regexp", "\\s+", " ", "мех  хлеб", "ме\xD1 \xD1 леб", "мех хлеб"},
    // A class of letters is a class of their bytes: C3 stands in Ö too.
    ModeCase{"regexp", "[äöü]", "_", "Bär über Öl", "B__r __ber _\x96l", "B_r _ber Öl"},
    ModeCase{"regexp", ".{2}", "#", "äöüß", "####", "##"},
    ModeCase{"regexp", "я{2}", "!", "яяя", "яяя", "!я"},
    // The byte 85 ending "х" is no letter: the byte model finds the end of a word inside one.
    ModeCase{"regexp", "х\\b", "Х", "мех хлеб", "мех Хлеб", "меХ хлеб"},
    ModeCase{"regexp", "\\d", "#", "1\u0663", "#\u0663", "##"},
    // A digit after a backslash is a character: in UTF-8, "¹" begins with the byte C2.
    ModeCase{"regexp", "(a)", "\\¹", "a", "\\¹", "a"}));

TEST(ApplyRules, ReadsWordsOfLettersInTheUnicodeMode)
{
    Json::Value rules(Json::arrayValue);
    rules.append(rule("(\\w+)", "<\\1>", "regexp", false));
    EXPECT_EQ(rewriteUnicode(rules, "мех, ёж и Straße"), "<мех>, <ёж> <и> <Straße>");
}

// Cases in the Unicode mode: the text's bytes and what the rule makes of them.
struct UnicodeCase {
    const char* kind;
    std::string pattern;
    std::string replacement;
    std::string text;
    std::string rewritten;
};

void PrintTo(const UnicodeCase& c, std::ostream* os)
{
    *os << '[' << c.kind << "] " << testing::PrintToString(c.pattern) << " -> " << c.replacement << " on "
        << testing::PrintToString(c.text);
}

class UnicodeRule : public testing::TestWithParam<UnicodeCase> {};

TEST_P(UnicodeRule, RewritesCharacters)
{
    const UnicodeCase& c = GetParam();
    Json::Value rules(Json::arrayValue);
    rules.append(rule(c.pattern, c.replacement, c.kind, false));
    EXPECT_EQ(rewriteUnicode(rules, c.text), c.rewritten);
}

// A byte that encodes no character is one character of its own, which "." and negated classes
// match and no letter or class does; in a pattern it matches the same byte.
INSTANTIATE_TEST_SUITE_P(Bytes, UnicodeRule, testing::Values(
    UnicodeCase{"regexp", "[^a]", "-", "a\xFF" "a", "a-a"},
    UnicodeCase{"regexp", ".", "-", "\xE2\x82" "a", "---"},
    UnicodeCase{"regexp", "\\w", "", "\xFF" "я\xC3", "\xFF\xC3"},
    UnicodeCase{"regexp", "\\W", "", "\xFF" "я\xC3", "я"},
    UnicodeCase{"plain", "\xFF", "?", "a\xFF" "bÿ", "a?bÿ"},
    UnicodeCase{"plain", "\xF0\x9F\x98", "?", "a😀", "a😀"},
    UnicodeCase{"regexp", "\xC3+", "\xC3", "x\xC3\xC3" "é", "x\xC3" "é"}));

// QRegExp sees a character beyond U+FFFF as two units. A rule that cuts the pair apart leaves a
// half, written as U+FFFD; a rule that keeps the pair whole keeps the character.
INSTANTIATE_TEST_SUITE_P(Pairs, UnicodeRule, testing::Values(
    UnicodeCase{"regexp", "^.", "a", "😀x", "a\xEF\xBF\xBDx"},
    UnicodeCase{"regexp", ".$", "", "x😀", "x\xEF\xBF\xBD"},
    UnicodeCase{"regexp", "(.)(.)", "\\2\\1", "😀", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    UnicodeCase{"regexp", "😀+", "-", "a😀😀", "a--"},
    // Every match begins with the first half, which stands at the end of the text that the
    // rule requires: it must not be looked for as a lone half.
    UnicodeCase{"regexp", "😀*x", "-", "😀x", "-"},
    UnicodeCase{"plain", "😀", "-", "a😀b", "a-b"},
    UnicodeCase{"regexp", ".x", "", "h\xF3\xB0\x80\x80x", "h\xEF\xBF\xBD"},
    // A half cut from its pair never pairs with a byte that encodes no character beside it.
    UnicodeCase{"regexp", "\t(.).", "\\1", "\t\x80\xF0\x9D\x84\x9E", "\x80\xEF\xBF\xBD"},
    UnicodeCase{"regexp", "^h(.).", "h\\1", "h\x80😀x", "h\x80\xEF\xBF\xBDx"},
    UnicodeCase{"regexp", "(.).\xFF", "\\1\xFF", "😀\xFF", "\xEF\xBF\xBD\xFF"},
    // A surrogate in a rule, as JSON's "\udc00" gives it, is a lone half too.
    UnicodeCase{"plain", "x", "\xED\xB0\x80", "\x80x", "\x80\xEF\xBF\xBD"},
    // The source's own characters that stand for bytes are their bytes, which a rule can cut.
    UnicodeCase{"regexp", ".$", "", "x\xEE\xBE\x80", "x\xEE\xBE"}));

TEST(ApplyRules, RulesActInOrderOnEachOthersOutput)
{
    const Json::Value aThenB = parseJson(R"([["a", "b"], ["b", "c"]])");
    const Json::Value bThenA = parseJson(R"([["b", "c"], ["a", "b"]])");
    EXPECT_EQ(rewrite(aThenB, "a"), "c");
    EXPECT_EQ(rewrite(bThenA, "a"), "b");
}

TEST(ApplyRules, InvalidExpressionIsSkippedAndLaterRulesRun)
{
    const Json::Value rules = parseJson(R"([["(a", "x", "regexp"], ["a", "b", "regexp"]])");
    EXPECT_EQ(rewrite(rules, "aa"), "bb");
}

TEST(ApplyRules, EmptyOrMissingRuleSetsLeaveTextUnchanged)
{
    for (const char* rules : {"[]", "null", "true", "5", "\"a\"", "{}", R"([["zz", "y"]])",
                              "[null]", "[{}]", "[[]]", R"([["", ""]])"}) {
        EXPECT_EQ(rewrite(parseJson(rules), "text"), "text") << rules;
        EXPECT_EQ(rewrite(parseJson(rules), ""), "") << rules;
    }
}

TEST(ApplyRules, ShortRulesReadMissingElementsAsEmpty)
{
    // One element: a plain-text rule that deletes its pattern.
    EXPECT_EQ(rewrite(parseJson(R"([["a"]])"), "banana"), "bnn");
    // A regular expression whose pattern reads as empty inserts at every position.
    EXPECT_EQ(rewrite(parseJson(R"([[5, "-", "regexp"]])"), "ab"), "-a-b-");
    // Elements after the fourth are ignored.
    EXPECT_EQ(rewrite(parseJson(R"([["a.", "#", "regexp", true, "extra", 7]])"), "abc"), "#c");
}

TEST(ApplyRules, MinimalFlagIsReadByItsJsonType)
{
    // "false" as a string is non-empty text, so it reads as true.
    EXPECT_EQ(rewrite(parseJson(R"([["a+", "#", "regexp", "false"]])"), "aaa"), "###");
    EXPECT_EQ(rewrite(parseJson(R"([["a+", "#", "regexp", 0]])"), "aaa"), "#");
    EXPECT_EQ(rewrite(parseJson(R"([["a+", "#", "regexp", 0.5]])"), "aaa"), "###");
    EXPECT_EQ(rewrite(parseJson(R"([["a+", "#", "regexp", []]])"), "aaa"), "#");
    EXPECT_EQ(rewrite(parseJson(R"([["a+", "#", "regexp", [0]]])"), "aaa"), "###");
}

TEST(ApplyRules, MatchesWithoutBackReferencesAreFoundInBatches)
{
    // Up to 2047 matches are found in the text as it stood before the batch was replaced; the
    // search for the next batch starts after the last replacement, whose "#" now stands
    // before the "b" of word 2047 and makes a word boundary there.
    std::string text;
    std::string expected;
    for (int word = 1; word <= 2100; ++word) {
        text += "ab ";
        expected += word == 2047 ? "## " : "#b ";
    }
    const Json::Value rules = parseJson(R"([["\\b\\w", "#", "regexp"]])");
    EXPECT_EQ(rewrite(rules, text), expected);
}

// A rule on a text that rewrites it, and whether the prepared rule searches the text as it was
// before the rule, in one pass, where QString::replace searches the text as it has rewritten it
// so far.
struct OnePassCase {
    const char* name;
    std::string pattern;
    std::string replacement;
    bool minimal;
    std::string text;
    bool onePass;
};

void PrintTo(const OnePassCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnePass : public testing::TestWithParam<OnePassCase> {};

TEST_P(OnePass, RewritesAsQStringReplaceDoes)
{
    const OnePassCase& c = GetParam();
    Json::Value rules(Json::arrayValue);
    rules.append(rule(c.pattern, c.replacement, "regexp", c.minimal));
    EXPECT_EQ(prepareRules(rules).rules->at(0).onePass, c.onePass);
    EXPECT_TRUE(rewrite(rules, c.text) != c.text) << "the rule leaves the text as it is";
}

// More than 2047 matches put a batch boundary inside the text.
INSTANTIATE_TEST_SUITE_P(Batches, OnePass, testing::Values(
    OnePassCase{"Growing", "a", "bb", false, repeat("a", 5000), true},
    OnePassCase{"Shrinking", "ab", "", false, repeat("ab", 4100) + "a", true},
    OnePassCase{"EmptyMatches", "x?", "-", false, repeat("ax", 3000), true},
    OnePassCase{"EmptyMatchEndsABatch", "a?", "-", false, repeat("a", 2046) + "bb" + repeat("a", 3000), true},
    OnePassCase{"OnlyEmptyMatches", "x*", "-", false, repeat("ab", 3000), true},
    OnePassCase{"Caret", "^a|b", "#", false, "a" + repeat("b", 4100) + "a", true},
    OnePassCase{"CaretAlone", "^", "#", false, repeat("a", 3000), true},
    OnePassCase{"Dollar", "a$|b", "#", false, repeat("b", 4100) + "a", true},
    OnePassCase{"EmptyMatchAtTheEnd", "a*$", "#", false, repeat("ba", 3000), true},
    OnePassCase{"Lookahead", "a(?=b)", "X", false, repeat("ab", 2100) + "a", true},
    OnePassCase{"NegativeLookahead", "a(?!b)", "X", false, repeat("aab", 2100), true},
    OnePassCase{"Minimal", "a.*b", "#", true, repeat("axxb", 2100), true},
    OnePassCase{"WordBoundary", "\\b\\w", "#", false, repeat("ab ", 2100), false},
    OnePassCase{"NotWordBoundary", "\\Ba", "#", false, repeat("aa ", 2100), false},
    // A backslash, then the letter: no boundary, so the search never looks before it.
    OnePassCase{"EscapedBackslashBeforeB", "\\\\b", "#", false, repeat("\\b", 2100), true}));

INSTANTIATE_TEST_SUITE_P(BackReferences, OnePass, testing::Values(
    OnePassCase{"Doubled", "(a)", "\\1\\1", false, repeat("a", 3000), true},
    OnePassCase{"Swapped", "(a)(b?)", "\\2\\1", false, repeat("ab", 3000) + "a", true},
    OnePassCase{"EmptyGroups", "(x?)", "<\\1>", false, repeat("axbx", 600), true},
    OnePassCase{"GroupThatTakesNoPart", "(a)|(b)", "[\\1\\2]", false, repeat("ab", 1100), true},
    OnePassCase{"Caret", "^(a)|(b)", "[\\1\\2]", false, "a" + repeat("ba", 1100), true},
    OnePassCase{"Dollar", "(a)$|(b)", "<\\1\\2>", false, repeat("b", 2100) + "a", true},
    OnePassCase{"Lookahead", "(a)(?=b)", "\\1\\1", false, repeat("ab", 2100), true},
    OnePassCase{"InThePattern", "(a)\\1", "\\1", false, repeat("aab", 1100), true},
    OnePassCase{"OneDigitOfTen", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "\\10", false,
                repeat("abcdefghij", 300), true},
    OnePassCase{"WordBoundary", "\\b(\\w)", "[\\1]", false, repeat("ab cd ", 400), false},
    OnePassCase{"NotWordBoundary", "\\B(a)", "\\1\\1", false, repeat("aa ", 400), false}));

TEST(ApplyRules, KeepsNoStateBetweenCalls)
{
    const Json::Value rules = parseJson(R"([["(x)(y)?", "<\\1\\2>", "regexp"]])");
    EXPECT_EQ(rewrite(rules, "xy"), "<xy>");
    EXPECT_EQ(rewrite(rules, "x"), "<x>");
    EXPECT_EQ(rewrite(rules, "q"), "q");
}

TEST(ApplyRules, PreparedRulesKeepNoStateBetweenTexts)
{
    PreparedRules prepared = prepareRules(parseJson(R"json([
        ["(x)(y)?", "<\\1\\2>", "regexp"],
        ["^a", "A", "regexp"],
        ["b", "B"],
        ["(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "\\10", "regexp"]])json"));
    const std::pair<std::string, std::string> texts[] = {
        {"xy", "<xy>"}, {"x", "<x>"}, {"q", "q"}, {"", ""}, {"aa", "Aa"}, {"ba", "Ba"},
        {"aa", "Aa"}, {"abcdefghij", "ABcdefghij"}, {"cdefghijkl", "c0"}, {"-cdefghijkl", "-c0"},
        {"xy", "<xy>"}};
    for (const auto& [text, expected] : texts) {
        QString rewritten = textFromBytes(text);
        applyRules(prepared, rewritten);
        EXPECT_EQ(bytesOf(rewritten), expected) << text;
    }
}

// A rule whose result would pass the most characters a text can hold: `copies` times `piece` as
// the replacement, on `length` times "a".
struct TooLongCase {
    const char* name;
    std::string pattern;
    const char* kind;
    std::string piece;
    int copies;
    int length;
    // Whether the text is refused for being too long to search rather than to hold.
    bool toSearch = false;
};

void PrintTo(const TooLongCase& c, std::ostream* os)
{
    *os << c.name;
}

class TooLong : public testing::TestWithParam<TooLongCase> {};

TEST_P(TooLong, IsRefusedBeforeTheTextIsBuilt)
{
    const TooLongCase& c = GetParam();
    std::string replacement;
    for (int i = 0; i < c.copies; ++i)
        replacement += c.piece;
    Json::Value rules(Json::arrayValue);
    rules.append(rule(c.pattern, replacement, c.kind, false));
    PreparedRules prepared = prepareRules(rules);
    QString text = textFromBytes(std::string(static_cast<std::size_t>(c.length), 'a'));
    try {
        applyRules(prepared, text);
        ADD_FAILURE() << "the text was rewritten to " << text.size() << " characters";
    } catch (const TextTooLong& failure) {
        EXPECT_EQ(failure.toSearch, c.toSearch);
    }
}

#if QT_VERSION_MAJOR < 6
// 2047 matches of a 1.1 million character replacement pass 2^31 characters, beyond an int.
INSTANTIATE_TEST_SUITE_P(Rules, TooLong, testing::Values(
    TooLongCase{"Batch", "a", "regexp", "b", 1100000, 2047},
    TooLongCase{"BatchAfterWordBoundary", "a|\\Bx", "regexp", "b", 1100000, 2047},
    TooLongCase{"BackReferences", "(a*)", "regexp", "\\1", 1000000, 1100},
    TooLongCase{"BackReferencesAfterWordBoundary", "\\b(a*)", "regexp", "\\1", 1000000, 1100},
    TooLongCase{"EmptyPlainPattern", "", "", "b", 1000000, 1100}));
#else
// A Qt 6 text holds far more than an int counts, but QRegExp still searches at most that many
// characters. Where "\b" makes a rule search the text it has already rewritten, the rule stops
// before it builds a text past that.
INSTANTIATE_TEST_SUITE_P(Rules, TooLong, testing::Values(
    TooLongCase{"BatchAfterWordBoundary", "a|\\Bx", "regexp", "b", 1100000, 2047, true},
    TooLongCase{"BackReferencesAfterWordBoundary", "\\b(a*)", "regexp", "\\1", 2200000, 1100, true}));

// A regular expression refuses a text longer than an int counts, and leaves it as it is.
TEST(TooLongToSearch, IsRefusedByARegularExpression)
{
    Json::Value rules(Json::arrayValue);
    rules.append(rule("a", "x", "regexp", false));
    PreparedRules prepared = prepareRules(rules);
    QString text(static_cast<TextIndex>(maxSearchLength) + 1, QLatin1Char('a'));
    try {
        applyRules(prepared, text);
        ADD_FAILURE() << "the regular expression searched the text";
    } catch (const TextTooLong& failure) {
        EXPECT_TRUE(failure.toSearch);
        EXPECT_EQ(failure.rule, 1u);
    }
    EXPECT_EQ(text.size(), maxSearchLength + 1);
    EXPECT_EQ(text.back(), QLatin1Char('a'));
}
#endif

struct StackWork {
    std::function<void()> work;
};

void* runStackWork(void* work)
{
    static_cast<StackWork*>(work)->work();
    return nullptr;
}

// The most stack that `work` uses on a thread of its own, whose stack of `size` bytes is filled
// with a known byte beforehand: the stack grows down, so whatever lies below the lowest byte
// that changed was never used.
std::size_t stackUse(std::function<void()> work, std::size_t size)
{
    constexpr unsigned char untouched = 0xA5;
    void* stack = std::aligned_alloc(4096, size);
    std::memset(stack, untouched, size);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, size);
    StackWork stackWork{std::move(work)};
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, runStackWork, &stackWork), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    const auto* bytes = static_cast<const unsigned char*>(stack);
    std::size_t unused = 0;
    while (unused < size && bytes[unused] == untouched)
        ++unused;
    std::free(stack);
    return size - unused;
}

// A rule thread compiles, matches and drops an expression nested as deeply as a rule file may
// nest it with half of its stack; the kinds of group that take the most stack come first.
TEST(PatternNesting, TheDeepestPatternsNeedAtMostHalfTheStackOfARuleThread)
{
    for (const std::string open : {"(?=", "(?!", "(", "(?:", "(?=b|", "(?:b|(?=", "(b|(?!"}) {
        const int groups = static_cast<int>(std::count(open.begin(), open.end(), '('));
        const int levels = maxPatternNesting / groups;
        const std::string pattern = repeat(open, levels) + "a" + repeat(")", levels * groups);
        ASSERT_EQ(patternExtent(pattern).nesting, maxPatternNesting);
        Json::Value rules(Json::arrayValue);
        rules.append(rule(pattern, "<\\1>", "regexp", false));
        std::string rewritten;
        const std::size_t used = stackUse([&] {
            PreparedRules prepared = prepareRules(rules);
            QString text = textFromBytes("xay");
            applyRules(prepared, text);
            rewritten = bytesOf(text);
        }, 4 * ruleThreadStackSize);
        EXPECT_LE(used, ruleThreadStackSize / 2) << open;
        EXPECT_EQ(rewritten, rewrite(rules, "xay")) << open;
    }
}

} // namespace

namespace {

// A negative lookahead of literal characters right after the pattern's fixed beginning is
// checked by comparing bytes where RE2 has found a match of the rest; the text must come out as
// QString::replace makes it, in the byte model and in the Unicode mode.
struct RefusalCase {
    std::string pattern;
    std::string replacement;
    std::string text;
    std::string expected;
    // The refused bytes the rule checks, empty where RE2 can't take the rest or the lookahead is
    // not of that shape.
    std::string refused;
    std::size_t offset;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.pattern << " on \"" << c.text << '"';
}

class LeadingRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(LeadingRefusal, PassesOverTheMatchesWhereTheTextStands)
{
    const RefusalCase& c = GetParam();
    Json::Value rules(Json::arrayValue);
    rules.append(rule(c.pattern, c.replacement, "regexp", false));
    for (const bool unicode : {false, true}) {
        SCOPED_TRACE(unicode ? "Unicode mode" : "byte model");
        const PreparedRules prepared = unicode ? prepareRules(rules, utf8Encoding()) : prepareRules(rules);
        const PreparedRule& p = prepared.rules->at(0);
        EXPECT_EQ(p.refusedBytes, c.refused);
        if (!c.refused.empty()) {
            EXPECT_TRUE(p.fast != nullptr);
            EXPECT_EQ(p.refusedAt, c.offset);
        }
        EXPECT_EQ(unicode ? rewriteUnicode(rules, c.text) : rewrite(rules, c.text), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, LeadingRefusal, testing::Values(
    RefusalCase{"^\t(?!<div )(.*)$", "\t<div>\\1</div>", "\tab", "\t<div>ab</div>", "<div ", 1},
    RefusalCase{"^\t(?!<div )(.*)$", "\t<div>\\1</div>", "\t<div x", "\t<div x", "<div ", 1},
    // Shorter than the refused text, or beginning it: a match.
    RefusalCase{"^\t(?!<div )(.*)$", "\t<div>\\1</div>", "\t<div", "\t<div><div</div>", "<div ", 1},
    RefusalCase{"^(?!b)", "#", "ab", "#ab", "b", 0},
    RefusalCase{"^(?!b)", "#", "ba", "ba", "b", 0},
    // Passed over, the next index is tried, also where the refused match overlaps the next one.
    RefusalCase{"a(?!b)", "X", "aab ab a", "Xab ab X", "b", 1},
    RefusalCase{"a(?!ab)a*", "X", "aaab aab", "Xb aXb", "ab", 1},
    RefusalCase{"(?!c)", "-", "acb", "-ac-b-", "c", 0},
    RefusalCase{"\\[m(?!0)([0-9])\\]", "<\\1>", "[m0][m1][m][m2]", "[m0]<1>[m]<2>", "0", 2},
    RefusalCase{"x(?!y)[ab]+", "_", "xyab xab xa", "xyab _ _", "y", 1},
    // Letters beyond ASCII around the matches.
    RefusalCase{"a(?!b)", "X", "\xD1\x8F" "ab\xD1\x8F" "a\xD1\x8F", "\xD1\x8F" "ab\xD1\x8F" "X\xD1\x8F", "b", 1},
    // Not of the shape: a class, a count, a lookahead later in the pattern, or two; still
    // QRegExp's matches.
    RefusalCase{"a(?![bc])", "X", "abacad", "abacXd", "", 0},
    RefusalCase{"a(?!b)+", "X", "abac", "abXc", "", 0},
    RefusalCase{"a+(?!b)", "X", "aab aac", "Xab Xc", "", 0},
    RefusalCase{"a(?!b)(?!c)", "X", "abacad", "abacXd", "", 0},
    RefusalCase{"a(?=b)", "X", "abac", "Xbac", "", 0}));

TEST(RequiredText, IsTheLiteralStartOfEveryMatch)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\\[p\\]([^\\[\\]]*)\\[/p\\]", "[p]"},
        {"^\\t +", "\t "},
        {" {2,}", "  "},
        {"a{3}b", "aaa"},
        {"ab*c", "a"},
        {"ab?", "a"},
        {"ab+c", "ab"},
        {"a.b", "a"},
        {"x$", "x"},
        {"\\\\([()])", "\\"},
        {"\\.\\n\\r\\t", ".\n\r\t"},
        {"<<([^<>]*)>>", "<<"},
        // A "]" first in a class is a member, so the class holds "|" and "]" and no alternative.
        {"x[]|]", "x"},
        {"x[^]|]y", "x"},
        // An escaped character beyond ASCII is the character, letter or not (bytes as Latin-1).
        {"\\\xE9t", "\xE9t"},
        {"a\\\xB2", "a\xB2"},
        // An escape that is one control character, and one of a sign.
        {"\\t\\{", "\t{"},
        // A count of leading zeros is the count; counts of several digits are not read.
        {"a{03}", "aaa"},
        {"ab{2,}", "abb"},
        {"a{1,}b", "a"},
        // "{" after the last part, and a quantifier after "^".
        {"ab{", "a"},
        {"^*a", ""},
        {"^^a", ""},
        // UTF-8 letters are bytes: the "+" repeats only the last one.
        {"\xC3\xA9+", "\xC3\xA9"},
        // Nothing can be told.
        {"", ""},
        {"^$", ""},
        {"a|b", ""},
        {"\\[/?(m|trn)( [^\\[\\]]*)?\\]", "["},
        {"a(b|c)", "a"},
        {"(a|b)|c", ""},
        {"x[(]|y", ""},
        {"x[^(]|y", ""},
        {"x[\\]|]|y", ""},
        {"x[|", ""},
        {"x\\(|y", ""},
        {"x\\|y", "x|y"},
        {"(a)b", ""},
        {"a*", ""},
        {"a{0,2}b", ""},
        {"a{10}", ""},
        {"a{,2}", ""},
        {"\\d+", ""},
        {"\\x41", ""},
        {"\\1", ""},
        {"\\bword", ""},
        {"[ab]c", ""},
        {"a\\", "a"},
    };
    for (const auto& [pattern, required] : cases)
        EXPECT_EQ(bytesOf(requiredText(readExpression(textFromBytes(pattern)))), required) << pattern;
}

TEST(MayAlternateAtTop, FindsBarsOutsideGroupsAndUnclosedClasses)
{
    const std::pair<std::string, bool> cases[] = {
        {"a|b", true},
        {"|", true},
        {"(a)|b", true},
        {"(a|b)", false},
        {"(?:a|b)c", false},
        {"(?=a|b)c", false},
        // A group left open keeps its bar; a ")" that closes none leaves the next bar at the top.
        {"(a|b", false},
        {"a)|b", true},
        {"a\\|b", false},
        {"a\\\\|b", true},
        {"[|]", false},
        {"[\\]|]", false},
        {"[]|]", false},
        {"[^]|]", false},
        {"[a-]|b", true},
        // An unclosed class swallows the rest, bars and all.
        {"x[|", true},
        {"x[^", true},
        {"(x[a\\", true},
        {"x[a\\]", true},
        {"", false},
    };
    for (const auto& [pattern, alternates] : cases)
        EXPECT_EQ(mayAlternateAtTop(readExpression(textFromBytes(pattern))), alternates) << pattern;
}

TEST(MayLookBefore, FindsWordBoundariesAnywhere)
{
    const std::pair<std::string, bool> cases[] = {
        {"\\b", true},
        {"a\\B", true},
        {"(?:x|\\bword)", true},
        {"x(?=\\b)", true},
        {"(?!a\\B)", true},
        {"\\b{2}", true},
        // An escaped backslash before "b" is a backslash, then the letter.
        {"\\\\b", false},
        {"\\\\B", false},
        {"b\\\\", false},
        {"\\\\\\b", true},
        // "\B" read as the "}" of a count that lacks one, and "\b" in a class (QRegExp refuses both).
        {"a{2\\b", false},
        {"[\\b]", false},
        {"\\w\\d\\s", false},
        {"", false},
    };
    for (const auto& [pattern, looks] : cases)
        EXPECT_EQ(mayLookBefore(readExpression(textFromBytes(pattern))), looks) << pattern;
}

} // namespace
