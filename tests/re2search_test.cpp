// RE2 searches for a rule only where it finds exactly QRegExp's matches, and filters texts only
// with a pattern that holds every match of the rule's.
#include "rules/applyrules.h"
#include "rules/re2search.h"
#include "rules/text.h"
#include "support.h"

#include <QRegExp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>
#include <string>

namespace {

struct TranslationCase {
    std::string pattern;
    std::optional<std::string> translated;
};

void PrintTo(const TranslationCase& c, std::ostream* os)
{
    *os << '"' << c.pattern << '"';
}

const std::nullopt_t refused = std::nullopt;

class ExactTranslation : public testing::TestWithParam<TranslationCase> {};

TEST_P(ExactTranslation, IsRe2SyntaxOrRefused)
{
    const TranslationCase& c = GetParam();
    EXPECT_EQ(re2Pattern(textFromBytes(c.pattern), Translation::exact), c.translated);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ExactTranslation, testing::Values(
    TranslationCase{"abc", "abc"},
    TranslationCase{"", ""},
    TranslationCase{"a|b", "a|b"},
    // Empty alternatives and groups.
    TranslationCase{"a||b|", "a||b|"},
    TranslationCase{"()", "(?:)"},
    TranslationCase{"(a|aa)*b", "(?:a|aa)*b"},
    TranslationCase{"(?:ab)+c?", "(?:ab)+c?"},
    // Every other character is written by its code, so nothing is special to RE2 by accident.
    TranslationCase{"a b-", "a\\x{20}b\\x{2d}"},
    TranslationCase{"\xE9\xFF", "\\x{e9}\\x{ff}"},
    // RE2 loses the Latin-1 encoding of such literals where it factors alternatives.
    TranslationCase{"\xE9\xE9|\xE9", refused},
    TranslationCase{"(b\xFF|bz)", refused},
    TranslationCase{"[\xE9]|z", refused},
    TranslationCase{"[^\x01-\xFE]|z", "[\\x{00}\\x{ff}]|z"},
    TranslationCase{"[\xE9-\xEA]|z", "[\\x{e9}-\\x{ea}]|z"},
    TranslationCase{"\\t\\n\\r", "\\x{09}\\x{0a}\\x{0d}"},
    TranslationCase{"\\.\\[\\\\\\(\\{\\^\\$", "\\x{2e}\\x{5b}\\x{5c}\\x{28}\\x{7b}\\x{5e}\\x{24}"},
    TranslationCase{"\\\xE9", "\\x{e9}"},
    TranslationCase{".", "[\\x{00}-\\x{ff}]"},
    // Classes: a first "]" is a member, "-" makes a range only between two characters.
    TranslationCase{"[]a]", "[\\x{5d}a]"},
    TranslationCase{"[^]a]", "[\\x{00}-\\x{5c}\\x{5e}-\\x{60}b-\\x{ff}]"},
    TranslationCase{"[^a]", "[\\x{00}-\\x{60}b-\\x{ff}]"},
    TranslationCase{"[a-c-e]", "[\\x{2d}a-ce]"},
    TranslationCase{"[-a]", "[\\x{2d}a]"},
    TranslationCase{"[a-]", "[\\x{2d}a]"},
    TranslationCase{"[\\]\\t[]", "[\\x{09}\\x{5b}\\x{5d}]"},
    TranslationCase{"[^\\[\\]]", "[\\x{00}-Z\\x{5c}\\x{5e}-\\x{ff}]"},
    TranslationCase{"[0-9]", "[0-9]"},
    TranslationCase{"[z-a]", refused},
    // QRegExp's own classes, as the Latin-1 characters that it judges to be in them.
    TranslationCase{"\\d", "[0-9]"},
    TranslationCase{"\\D", "[\\x{00}-\\x{2f}\\x{3a}-\\x{ff}]"},
    TranslationCase{"\\s", "[\\x{09}-\\x{0d}\\x{20}\\x{85}\\x{a0}]"},
    TranslationCase{"[\\d]", "[0-9]"},
    TranslationCase{"[^\\d_]", "[\\x{00}-\\x{2f}\\x{3a}-\\x{5e}\\x{60}-\\x{ff}]"},
    TranslationCase{"[a-\\d]", "[\\x{2d}0-9a]"},
    TranslationCase{"[\\d-z]", "[\\x{2d}0-9z]"},
    TranslationCase{"[\\b]", refused},
    TranslationCase{"[\\x41]", refused},
    TranslationCase{"[a", refused},
    TranslationCase{"[]", refused},
    // Repetitions.
    TranslationCase{"a{2}", "a{2}"},
    TranslationCase{"a{2,3}", "a{2,3}"},
    TranslationCase{"a{0,3}", "a{0,3}"},
    TranslationCase{"a{2,}", "a{2,}"},
    TranslationCase{"a{1001}", refused},
    // Characters that match many bytes in a row, counts and repeated runs beyond a few make RE2's
    // automaton grow until it is slower than QRegExp.
    TranslationCase{"a{16}", "a{16}"},
    TranslationCase{"a{17}", refused},
    TranslationCase{"b{0,1000}", refused},
    TranslationCase{"a.{10}", "a[\\x{00}-\\x{ff}]{10}"},
    TranslationCase{"[ab].{10}", refused},
    TranslationCase{".{1000}", refused},
    TranslationCase{"\\w\\d\\s\\W\\D\\S[ab][^a].\\w\\w", refused},
    TranslationCase{"(ab.){5}", "(?:ab[\\x{00}-\\x{ff}]){5}"},
    TranslationCase{"(ab.){11}", refused},
    TranslationCase{"(abcd){16}", "(?:abcd){16}"},
    TranslationCase{"(abcde){16}", refused},
    TranslationCase{"((ab){8}){4}", "(?:(?:ab){8}){4}"},
    TranslationCase{"((ab){8}){5}", refused},
    TranslationCase{"a{1025}", refused},
    TranslationCase{"a{,3}", refused},
    TranslationCase{"a{}", refused},
    TranslationCase{"a{0}", refused},
    TranslationCase{"a{0,0}", refused},
    TranslationCase{"a{3,2}", refused},
    TranslationCase{"a{2", refused},
    TranslationCase{"a{2x", refused},
    TranslationCase{"a**", refused},
    TranslationCase{"*a", refused},
    // Anchors anywhere, but never repeated.
    TranslationCase{"^a$", "^a$"},
    TranslationCase{"a^b|$c", "a^b|$c"},
    TranslationCase{"(^a|b)", "(?:^a|b)"},
    TranslationCase{"^*", refused},
    TranslationCase{"$?", refused},
    TranslationCase{"(^a)*", refused},
    TranslationCase{"(a(b$))+", refused},
    // Unbalanced and invalid patterns.
    TranslationCase{"a)b", refused},
    TranslationCase{"(a", refused},
    TranslationCase{"a]", refused},
    TranslationCase{"a}", refused},
    TranslationCase{"a\\", refused},
    // What QRegExp judges by Unicode, reads as numbers or looks around for stays with it.
    TranslationCase{"\\1", refused},
    TranslationCase{"(a)\\1", refused},
    TranslationCase{"\\b", refused},
    TranslationCase{"\\B", refused},
    TranslationCase{"\\x41", refused},
    TranslationCase{"\\0101", refused},
    TranslationCase{"\\a", refused},
    TranslationCase{"\\q", refused},
    TranslationCase{"\\_", "\\x{5f}"},
    TranslationCase{"a(?=b)", refused},
    TranslationCase{"a(?!b)", refused},
    TranslationCase{"(?<a)", refused},
    TranslationCase{"(?i)a", refused}));

class SupersetTranslation : public testing::TestWithParam<TranslationCase> {};

TEST_P(SupersetTranslation, IsRe2SyntaxOrRefused)
{
    const TranslationCase& c = GetParam();
    EXPECT_EQ(re2Pattern(textFromBytes(c.pattern), Translation::superset), c.translated);
}

INSTANTIATE_TEST_SUITE_P(Patterns, SupersetTranslation, testing::Values(
    TranslationCase{"a.b", "a[\\x{00}-\\x{ff}]b"},
    // A back-reference stands for its group, or for nothing.
    TranslationCase{"(a|b)c\\1", "(?:a|b)c(?:(?:(?:a|b))?)"},
    TranslationCase{"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "(?:a)(?:b)(?:c)(?:d)(?:e)(?:f)(?:g)(?:h)(?:i)(?:j)(?:(?:(?:j))?)"},
    // The group matched elsewhere: its anchors, which held where it stood, are left out.
    TranslationCase{"(^a)\\1b", "(?:^a)(?:(?:(?:a))?)b"},
    TranslationCase{"(^b+) \\1", "(?:^b+)\\x{20}(?:(?:(?:b+))?)"},
    TranslationCase{"(a$|^b)(\\1$)\\2", "(?:a$|^b)(?:(?:(?:(?:a|b))?)$)(?:(?:(?:(?:(?:(?:a|b))?)))?)"},
    // The caret of a class is no anchor.
    TranslationCase{"(a[^\\s\\S]?)\\1", "(?:a[^\\x{00}-\\x{ff}]?)(?:(?:(?:a[^\\x{00}-\\x{ff}]?))?)"},
    TranslationCase{"\\1(a)", refused},
    TranslationCase{"(a\\1)", refused},
    TranslationCase{"(a)\\2", refused},
    // A lookahead that ends an alternative of the whole pattern is matched after the match;
    // any other is left out.
    TranslationCase{"\\t(?=[\\t\\n])", "\\x{09}(?:[\\x{09}-\\x{0a}])"},
    TranslationCase{"a(?=b)|c", "a(?:b)|c"},
    TranslationCase{"a(?=b)c", "ac"},
    TranslationCase{"(a(?=b))", "(?:a)"},
    TranslationCase{"a(?!b)", "a"},
    TranslationCase{"a(?=b)*", refused},
    TranslationCase{"(\xE9)\\1|z", refused},
    TranslationCase{"a(?=(b))", refused},
    TranslationCase{"abcdef^(?=(b))", refused},
    TranslationCase{"(^ab)(?=x(^))", refused},
    TranslationCase{"(^)|(^a)(a$)(?!(?:(a))+|^)\\1", refused},
    TranslationCase{"a(?=b$)", refused},
    // Word boundaries are left out.
    TranslationCase{"\\bx\\B", "x"},
    TranslationCase{"[^\\d]", "[\\x{00}-\\x{2f}\\x{3a}-\\x{ff}]"},
    TranslationCase{"\\b*", refused},
    TranslationCase{"\\x41", refused}));

struct QuirkCase {
    const char* name;
    std::string pattern;
    std::string replacement;
    std::string text;
};

void PrintTo(const QuirkCase& c, std::ostream* os)
{
    *os << c.name;
}

Json::Value oneRule(const QuirkCase& c)
{
    Json::Value rule(Json::arrayValue);
    rule.append(c.pattern);
    rule.append(c.replacement);
    rule.append("regexp");
    Json::Value rules(Json::arrayValue);
    rules.append(rule);
    return rules;
}

class Re2Path : public testing::TestWithParam<QuirkCase> {};

// From every index of the text and with both caret modes, RE2 finds QRegExp's match.
TEST_P(Re2Path, FindsEveryMatchThatQRegExpFinds)
{
    const QuirkCase& c = GetParam();
    const QString pattern = textFromBytes(c.pattern);
    const auto translated = re2Pattern(pattern, Translation::exact);
    ASSERT_TRUE(translated.has_value());
    const auto expression = compileRe2(*translated);
    ASSERT_NE(expression, nullptr);
    QRegExp rx(pattern);
    const QString text = textFromBytes(c.text);
    std::string bytes;
    appendBytesFromText(bytes, text);
    for (TextIndex from = 0; from <= text.size(); ++from) {
        TextIndex index = -1;
        TextIndex length = -1;
        if (!findRe2(*expression, bytes, from, index, length))
            index = -1;
        // The replacement loops search with the caret at zero from anywhere, and with no caret
        // only past index 0.
        for (const QRegExp::CaretMode caret : {QRegExp::CaretAtZero, QRegExp::CaretWontMatch}) {
            if (caret == QRegExp::CaretWontMatch && from == 0)
                continue;
            const int expected = rx.indexIn(text, static_cast<int>(from), caret);
            ASSERT_EQ(index, expected) << "from " << from;
            if (expected != -1) {
                ASSERT_EQ(length, rx.matchedLength()) << "from " << from;
            }
        }
    }
}

TEST_P(Re2Path, RewritesAsQStringReplaceDoes)
{
    const QuirkCase& c = GetParam();
    const Json::Value rules = oneRule(c);
    ASSERT_NE(prepareRules(rules).rules->at(0).fast, nullptr) << "the rule takes the RE2 path";
    rewrite(rules, c.text);
}

// Every character that a text can hold but NUL, which ends a text.
std::string everyCharacter()
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Quirks, Re2Path, testing::Values(
    // QRegExp's own classes judge each Latin-1 character as RE2's translation does.
    QuirkCase{"Digits", "\\d+", "#", everyCharacter()},
    QuirkCase{"NotDigits", "\\D+", "#", everyCharacter()},
    QuirkCase{"Spaces", "\\s+", "#", everyCharacter()},
    QuirkCase{"NotSpaces", "\\S+", "#", everyCharacter()},
    QuirkCase{"WordCharacters", "\\w+", "#", everyCharacter()},
    QuirkCase{"NotWordCharacters", "\\W+", "#", everyCharacter()},
    QuirkCase{"ClassesInAClass", "[\\s\\d-]+", "#", everyCharacter()},
    QuirkCase{"ClassesInANegatedClass", "[^\\w\\s]+", "#", everyCharacter()},
    QuirkCase{"CaretOnlyAtZero", "^a|b", "#", "abab"},
    QuirkCase{"CaretAlone", "^", "#", "aaa"},
    QuirkCase{"CaretInsideAGroup", "(^|x)a", "#", "aaxa"},
    QuirkCase{"CaretInTheMiddle", "a^b|b", "#", "abab"},
    QuirkCase{"DollarOnlyAtTheEnd", "a$", "#", "a\na\na"},
    QuirkCase{"DollarNotBeforeTheLastNewline", "a$", "#", "a\n"},
    QuirkCase{"DollarAlone", "$", "#", "ab"},
    QuirkCase{"EmptyMatches", "x*", "-", "axxbx"},
    QuirkCase{"EmptyMatchAtTheEnd", "a*$", "#", "baa"},
    QuirkCase{"EmptyAlternative", "a|", "-", "bab"},
    QuirkCase{"LongestNotFirst", "a|ab|abc", "#", "abcab"},
    QuirkCase{"NestedRepetition", "(a|aa)*b", "#", repeat("a", 50) + "b" + repeat("a", 20)},
    QuirkCase{"Counted", "(ab){2,3}", "#", repeat("ab", 7)},
    QuirkCase{"DotTakesNewlines", "a.b", "#", "a\nb a\rb"},
    QuirkCase{"NegatedClassTakesNewlines", "\\[[^\\]]*\\]", "", "[a\nb] [c]"},
    QuirkCase{"Latin1", "[\xC0-\xFF]+", "_", "caf\xC3\xA9 \xFF\x80"},
    // RE2 tries only where the text that begins every match stands, anchored there.
    QuirkCase{"TriedWhereTheRequiredTextStands", "\\[/?m[0-9]*\\]", "", "[b][m1]x[/m][m[/m2]"},
    QuirkCase{"RequiredTextAfterACaret", "^\t[ \t]+", "\t", "\t \t a\t  b"},
    QuirkCase{"RequiredTextsThatOverlap", "aab+", "#", "aaab aab aaaabbb"},
    // A try that fails leaves the rest of the text to RE2's search, which reads it once.
    QuirkCase{"TriesUntilOneFails", "\\[(b|i)\\]", "", "[x] [b] [i] [[b]] [i"},
    QuirkCase{"FailedTryReadsToTheEnd", "\\[.*x", "#", repeat("[", 300) + "x" + repeat("[", 300)},
    // A search starts where the next match can begin: at one of the bytes that begin a match,
    // or right away where the pattern matches the empty text at every index.
    QuirkCase{"StartsAtAFirstByte", "[ab]+c|d", "#", "xxacbcxbdd abc"},
    QuirkCase{"FirstBytesAfterOptionalParts", "x?y*(a|z)", "#", "qqazyyaxa yyz"},
    QuirkCase{"EmptyAnywhere", "b{0,3}", "-", "abbbbcbb"},
    QuirkCase{"EmptyAnywhereWithAnAnchor", "(^a|b?)c?", "-", "abcacbc"},
    QuirkCase{"EmptyOnlyAtAnAnchor", "a*$", "-", "baa"},
    QuirkCase{"EmptyOnlyAfterACaret", "^a*", "-", "aab"},
    QuirkCase{"Tags", "\\[/?(b|i|u|c|trn|!trs|\\*|'|lang)( [^\\]]*)?\\]", "",
              "[b]bold[/b] [c darkgreen]x[/c] [lang id=1033]y[/lang] [*][!trs]z[/!trs][/*]"},
    // Replacements with back-references take the groups from QRegExp, whose choice differs from
    // a leftmost-longest engine's.
    QuirkCase{"GroupsOfAmbiguousSplit", "(a|ab)(c|bcd)(d*)", "<\\1|\\2|\\3>", "abcd abcdd"},
    QuirkCase{"GroupsOfTwoStars", "(a*)(a*)", "[\\1,\\2]", "aaa b aa"},
    QuirkCase{"GroupOfARepetition", "(a|b)+", "<\\1>", "abba"},
    QuirkCase{"GroupThatTakesNoPart", "(a)|b", "[\\1]", "ab"},
    QuirkCase{"TenGroups", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "\\11\\9|", "abcdefghijk-abcdefghijk"},
    QuirkCase{"EmptyGroups", "(x?)", "<\\1>", "axbx"},
    // Groups that lie at fixed places in every match are taken from the match.
    QuirkCase{"GroupBetweenFixedParts", "<<([^<>]*)>>", "\\1", "a <<b>> <<>> <<c<d>> e"},
    QuirkCase{"GroupsAtFixedPlaces", "^(.)x(b|c)([^y]*)y{2}$", "\\3\\2\\1", "axbqqyy"},
    // More than 2047 matches put a batch boundary inside the text.
    QuirkCase{"BatchBoundary", "a?", "-", repeat("a", 2046) + "bb" + repeat("a", 3000)},
    QuirkCase{"BatchBoundaryWithCaret", "^a|b", "#", "a" + repeat("b", 4100) + "a"},
    QuirkCase{"BatchBoundaryWithDollar", "a$|b", "#", repeat("b", 4100) + "a"},
    QuirkCase{"BackReferencesPastABatch", "(a)(b?)", "\\2\\1", repeat("ab", 3000) + "a"}));

struct StartCase {
    std::string pattern;
    std::string bytes;
    bool mayBeEmpty;
    bool emptyAnywhere;
};

TEST(MatchStart, IsTheFirstBytesOfEveryMatchAndWhereTheEmptyOneIs)
{
    const StartCase cases[] = {
        {"abc", "a", false, false},
        {"[xy]z", "xy", false, false},
        {"a?b*c", "abc", false, false},
        {"(a|b?)c", "abc", false, false},
        {"^a", "a", false, false},
        {"^", "", true, false},
        {"a*$", "a", true, false},
        {"(^a|b?)c?", "abc", true, true},
        {"a*", "a", true, true},
        {"(a|)", "a", true, true},
        {"(a{0,2}b?)+c|d", "abcd", false, false},
        {"", "", true, true},
    };
    for (const StartCase& c : cases) {
        const auto start = matchStart(textFromBytes(c.pattern));
        ASSERT_TRUE(start.has_value()) << c.pattern;
        CharSet bytes;
        for (const char byte : c.bytes)
            bytes.set(static_cast<unsigned char>(byte));
        EXPECT_EQ(start->bytes, bytes) << c.pattern;
        EXPECT_EQ(start->mayBeEmpty, c.mayBeEmpty) << c.pattern;
        EXPECT_EQ(start->emptyAnywhere, c.emptyAnywhere) << c.pattern;
    }
    EXPECT_FALSE(matchStart(textFromBytes("\\b")).has_value());
}

TEST(LiteralPattern, IsTheTextOfAPatternOfLiteralCharactersAlone)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"abc", "abc"},
        {"", ""},
        {" ", " "},
        {"\\[b\\]\\t\\\\\\.\\-", "[b]\t\\.-"},
        {"\xE9\\\xFF", "\xE9\xFF"},
        {"a+", std::nullopt},
        {"a|b", std::nullopt},
        {"(a)", std::nullopt},
        {"(?:a)", std::nullopt},
        {"[a]", std::nullopt},
        {".", std::nullopt},
        {"^a", std::nullopt},
        {"a$", std::nullopt},
        {"\\x41", std::nullopt},
        {"\\ba", std::nullopt},
        {"a{1}", std::nullopt},
        {"a]", std::nullopt},
    };
    for (const auto& [pattern, literal] : cases) {
        const auto text = literalPattern(textFromBytes(pattern));
        ASSERT_EQ(text.has_value(), literal.has_value()) << pattern;
        if (literal) {
            EXPECT_EQ(bytesFromText(*text).toStdString(), *literal) << pattern;
        }
    }
}

struct SpanCase {
    std::string pattern;
    // Per group: before and after, or -1 when the match does not tell.
    std::vector<std::pair<int, int>> spans;
};

TEST(FixedGroupSpans, AreKnownForGroupsBetweenPartsOfFixedLength)
{
    const SpanCase cases[] = {
        {"<<([^<>]*)>>", {{2, 2}}},
        {"\\\\([()~@<>^#*])", {{1, 0}}},
        {"^\\[p\\]([^\\[\\]]*[^\\[\\].])\\[/p\\]$", {{3, 4}}},
        {"(a)(b*)(c)", {{0, -1}, {1, 1}, {-1, 0}}},
        {"(ab|cd)x{3}(e)", {{0, 4}, {5, 0}}},
        {"(a*)(a*)", {{0, -1}, {-1, 0}}},
        {"(a(b))c", {{0, 1}, {-1, -1}}},
        {"(a)+b", {{-1, -1}}},
        {"(a)|b", {{-1, -1}}},
        {"(a)b?", {{0, -1}}},
        {"x(?:ab|c)(d)", {{-1, -1}}},
        // A group inside a non-capturing one lies somewhere within it, even as its last item.
        {"(?:a(b))", {{-1, -1}}},
        {"(?:(a)b)c", {{-1, -1}}},
        {"x(?:a|(b))", {{-1, -1}}},
        {"(?:([a-z]{3}){3})", {{-1, -1}}},
        {"(?:(a))(b)", {{-1, -1}, {1, 0}}},
        {"((?:a(b)))c", {{0, 1}, {-1, -1}}},
        {"(a)\\b", {}},
    };
    for (const SpanCase& c : cases) {
        const auto spans = fixedGroupSpans(textFromBytes(c.pattern));
        ASSERT_EQ(spans.size(), c.spans.size()) << c.pattern;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const bool known = c.spans[i].first >= 0 && c.spans[i].second >= 0;
            ASSERT_EQ(spans[i].has_value(), known) << c.pattern << " group " << i + 1;
            if (known) {
                EXPECT_EQ(spans[i]->before, c.spans[i].first) << c.pattern << " group " << i + 1;
                EXPECT_EQ(spans[i]->after, c.spans[i].second) << c.pattern << " group " << i + 1;
            }
        }
    }
}

// The texts of a pattern of few and short matches, longest first, and none for any other.
TEST(MatchTexts, ListEveryMatchOfAFewShortOnes)
{
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"\\[/?(b|i)\\]", {"[/b]", "[/i]", "[b]", "[i]"}},
        {"\\[m[0-2]?\\]", {"[m0]", "[m1]", "[m2]", "[m]"}},
        {"<(?:div)>x{2,3}", {"<div>xxx", "<div>xx"}},
        {"(ab|a)(b|)", {"abb", "ab", "a"}},
        {"[ab]{2}", {"aa", "ab", "ba", "bb"}},
        // Unbounded, anchored, looking around, repeating a group, too many, or empty.
        {"a*", {}},
        {"\\[b+\\]", {}},
        {"^a", {}},
        {"a$", {}},
        {"\\ba", {}},
        {"(a)\\1", {}},
        {"a(?=b)", {}},
        {"[^a]", {}},
        {".", {}},
        {"[a-z]{2}", {}},
        {"x?", {}},
        {"a{0,1}", {}},
        {"(a|b|c|d|e){3}", {}},
        {"a{2,1}", {}},
    };
    for (const auto& [pattern, texts] : cases)
        EXPECT_EQ(matchTexts(textFromBytes(pattern)), texts) << pattern;
}

// A rule whose matches are few texts finds each where one stands, the longest of those there,
// as QRegExp does, and takes its groups from the text found.
TEST(MatchTexts, FindWhatQRegExpFinds)
{
    const std::pair<std::string, std::string> rulesAndTexts[] = {
        {R"json([["\\[(p|com)\\]", "<\\1>", "regexp"]])json", "[p] [com] [[p]] [co[com] [p"},
        {R"json([["\\[/?(b|i|u|sub|sup)\\]", "", "regexp"]])json", "[sub][su][/sup][/s[b]"},
        {R"json([["(ab|a)(b|)", "\\2\\1", "regexp"]])json", "abab aab abb a"},
        {R"json([["<div>\\[m([1-9])\\]", "<div style=\\1>", "regexp"]])json", "<div>[m2]x<div>[m0]<div>[m9"},
        {R"json([["a{2,3}", "-", "regexp"]])json", "aaaaaaa aa a"},
        {R"json([["(x|xy)(yz|z)?", "[\\2]", "regexp"]])json", "xyz xyyz xz x"},
    };
    for (const auto& [rules, text] : rulesAndTexts) {
        const Json::Value document = parseJson(rules);
        EXPECT_FALSE(prepareRules(document).rules->at(0).matchTexts.empty()) << rules;
        rewrite(document, text);
    }
    EXPECT_EQ(rewrite(parseJson(R"json([["\\[(p|com)\\]", "<\\1>", "regexp"]])json"), "[com][p]"), "<com><p>");
}

// A pattern that matches a whole text that begins with some characters, and no other.
TEST(WholeTextPrefix, IsTheBeginningOfAPatternThatRunsToTheEnd)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"^\\t(.*)$", "\t"},
        {"^ab.*$", "ab"},
        {"^(?:.*)$", ""},
        {"^(.*)$", ""},
        {"^\\t(.+)$", std::nullopt},
        {"^\\t(.*)", std::nullopt},
        {"\\t(.*)$", std::nullopt},
        {"^a|b.*$", std::nullopt},
        {"^[ab](.*)$", std::nullopt},
        {"^a?.*$", std::nullopt},
        {"^(.*)(.*)$", std::nullopt},
        {"^(.*|a)$", std::nullopt},
        {"^(.)*$", std::nullopt},
        {"^a.*$\\b", std::nullopt},
    };
    for (const auto& [pattern, prefix] : cases)
        EXPECT_EQ(wholeTextPrefix(readExpression(textFromBytes(pattern))), prefix) << pattern;
}

TEST(WholeTextPrefix, MatchesAsQRegExpDoes)
{
    const std::pair<std::string, std::string> rulesAndTexts[] = {
        {R"json([["^\\t(.*)$", "<\\1>", "regexp"]])json", "\ta\tb\n"},
        {R"json([["^\\t(.*)$", "<\\1>", "regexp"]])json", "\t"},
        {R"json([["^\\t(.*)$", "<\\1>", "regexp"]])json", " \ta"},
        {R"json([["^\\t(.*)$", "<\\1>", "regexp"]])json", ""},
        {R"json([["^(.*)$", "[\\1]", "regexp"]])json", ""},
        {R"json([["^(.*)$", "[\\1]", "regexp"]])json", "a\nb"},
        {R"json([["^ab.*$", "-", "regexp"]])json", "abab"},
        {R"json([["^ab.*$", "-", "regexp"]])json", "a"},
    };
    for (const auto& [rules, text] : rulesAndTexts) {
        const Json::Value document = parseJson(rules);
        EXPECT_TRUE(prepareRules(document).rules->at(0).wholeTextPrefix.has_value()) << rules;
        rewrite(document, text);
    }
    EXPECT_EQ(rewrite(parseJson(R"json([["^\\t(.*)$", "<\\1>", "regexp"]])json"), "\tab"), "<ab>");
}

// The characters that every match holds in a row, however its other parts match.
TEST(RequiredRun, IsTheLongestRunOfCharactersEveryMatchHolds)
{
    const std::pair<std::string, std::string> cases[] = {
        {" +</div>", " </div>"},
        {" +,", " ,"},
        {"a{2,}b", "aab"},
        {"x{2,4}yz[ab]c", "xxyz"},
        {"<div[^<>]*></div>", "></div>"},
        {"(a)bc", "bc"},
        {"ab?cd", "cd"},
        {"a*bc+d", "bc"},
        {"^\\tx", "\tx"},
        {"ab|cd", ""},
        {"(?=ab)", ""},
        {"\\bab", ""},
    };
    for (const auto& [pattern, run] : cases)
        EXPECT_EQ(requiredRun(readExpression(textFromBytes(pattern))), textFromBytes(run)) << pattern;
}

TEST(RequiredRun, LeavesOnlyTextsWithoutItAsTheyAre)
{
    const std::pair<std::string, std::string> rulesAndTexts[] = {
        {R"json([[" +</div>", "</div>", "regexp"]])json", "a </div> b  </div>"},
        {R"json([[" +</div>", "</div>", "regexp"]])json", "a </di b </div"},
        {R"json([["a{2,}b", "-", "regexp"]])json", "ab aab aaab"},
        {R"json([["a{2,}b", "-", "regexp"]])json", "ab ab"},
        {R"json([["a{2,}b", "-", "regexp"]])json", "ab aab"},
        {R"json([["x{2,4}yz", "-", "regexp"]])json", "xyz xxyz xxxxxyz"},
    };
    for (const auto& [rules, text] : rulesAndTexts) {
        const Json::Value document = parseJson(rules);
        EXPECT_FALSE(prepareRules(document).rules->at(0).heldBytes.empty()) << rules;
        rewrite(document, text);
    }
}

// A sequence of parts, each one of a set of characters repeated, that is matched without going
// back: no part that may take more or fewer characters shares one with what may follow it, up to
// the next part that is always there.
TEST(SequenceParts, AreTheFactorsOfASequenceMatchedWithoutGoingBack)
{
    // Each part as its characters' count, its counts and its group.
    const auto describe = [](const std::vector<SequencePart>& parts) {
        std::string text;
        for (const SequencePart& part : parts)
            text += std::to_string(part.set.count()) + "{" + std::to_string(part.least) + "," +
                    std::to_string(part.most) + "}" +
                    (part.texts.empty() ? "" : "t" + std::to_string(part.texts.size())) +
                    (part.blockEnd != 0 ? "b" + std::to_string(part.blockEnd) : "") +
                    (part.group != 0 ? "g" + std::to_string(part.group) : "") + " ";
        return text;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"\\[c \"?([A-Za-z]+)\"?\\]", "1{1,1} 1{1,1} 1{1,1} 1{0,1} 52{1,-1}g1 1{0,1} 1{1,1} "},
        {"<<([^<>]*)>>", "1{1,1} 1{1,1} 254{0,-1}g1 1{1,1} 1{1,1} "},
        {" +</div>", "1{1,-1} 1{1,1} 1{1,1} 1{1,1} 1{1,1} 1{1,1} 1{1,1} "},
        {"(<)(?:[a-z]{2,3})(>)", "1{1,1}g1 26{2,3} 1{1,1}g2 "},
        {"a\\d+b", "1{1,1} 10{1,-1} 1{1,1} "},
        // Groups of a few texts, and groups repeated by "?" that are taken where they can begin.
        {"(ab)c", "1{1,1}t1g1 1{1,1} "},
        {"(a|ab)c", "1{1,1}t2g1 1{1,1} "},
        {"\\[(/m[0-9]?|/?(b|i))( [^\\[\\]]*)?\\]", "1{1,1} 3{1,1}t15g1 1{1,1}b4 254{0,-1} 1{1,1} "},
        {"a(?: b)?b", "1{1,1} 1{1,1}b3 1{1,1} 1{1,1} "},
        // A part that shares characters with what may follow it, an optional first part, a
        // group of more than one part, alternatives, anchors.
        {"a[ab]*b", ""},
        {"ab?b", ""},
        {"ab*c?b", ""},
        {"a*b", ""},
        {"(ab)+c", ""},
        {"(a|ab)b", ""},
        {"a( b)?", ""},
        {"a( b*)?b", ""},
        {"a( b)?[ c]", ""},
        {"a(b?c)?d", ""},
        {"a|b", ""},
        {"^ab", ""},
        {"ab$", ""},
        {"a(?=b)", ""},
    };
    for (const auto& [pattern, parts] : cases)
        EXPECT_EQ(describe(sequenceParts(readExpression(textFromBytes(pattern)))), parts) << pattern;
}

TEST(SequenceParts, MatchAsQRegExpDoes)
{
    const std::pair<std::string, std::string> rulesAndTexts[] = {
        {R"json([["\\[c \"?([A-Za-z]+)\"?\\]", "<\\1>", "regexp"]])json", "[c red] [c \"blue\"] [c \"x] [c ] [c 1]"},
        {R"json([["<<([^<>]*)>>", "\\1", "regexp"]])json", "<<a>> <<>> <<b> <<c<<d>>"},
        {R"json([["(<)(?:[a-z]{2,3})(>)", "\\2\\1", "regexp"]])json", "<ab> <abcd> <a> <abc>"},
        {R"json([["a(b+)c?(d)", "[\\2\\1]", "regexp"]])json", "abd abbcd abc ad abbbd"},
        {R"json([["x\\d+", "#", "regexp"]])json", "x1 x x22y"},
        {R"json([["\\[(/m[0-9]?|/?(b|i))( [^\\[\\]]*)?\\]", "<\\1>", "regexp"]])json",
         "[b] [/m2] [i x] [/b y[ [m] [/m22] [/i] [bi] [b ]"},
        {R"json([["(a|ab)c", "[\\1]", "regexp"]])json", "ac abc aabc abac"},
        {R"json([["a(?: b)?b", "-", "regexp"]])json", "a bb ab a b a  b"},
    };
    for (const auto& [rules, text] : rulesAndTexts) {
        const Json::Value document = parseJson(rules);
        EXPECT_FALSE(prepareRules(document).rules->at(0).sequence.empty()) << rules;
        rewrite(document, text);
    }
    EXPECT_EQ(rewrite(parseJson(R"json([["\\[c \"?([A-Za-z]+)\"?\\]", "<\\1>", "regexp"]])json"),
                      "[c \"red\"]"),
              "<red>");
    // Near misses, which a search without going back would miss matches of.
    EXPECT_EQ(rewrite(parseJson(R"json([["a([ab]*)b", "<\\1>", "regexp"]])json"), "aabb ab"), "<ab> <>");
    EXPECT_EQ(rewrite(parseJson(R"json([["x(y?)y", "<\\1>", "regexp"]])json"), "xy xyy"), "<> <y>");
    EXPECT_EQ(rewrite(parseJson(R"json([["a( b)?", "<\\1>", "regexp"]])json"), "a c a b"), "<> c < b>");
    // After a "^", where the text begins only.
    bool anchored = false;
    EXPECT_EQ(sequenceParts(readExpression(textFromBytes("^\\t(x?)[ \\t]+")), &anchored).size(), 3u);
    EXPECT_TRUE(anchored);
    EXPECT_TRUE(sequenceParts(readExpression(textFromBytes("^\\t(x?)[ \\t]+"))).empty());
    EXPECT_TRUE(sequenceParts(readExpression(textFromBytes("^")), &anchored).empty());
    anchored = false;
    EXPECT_TRUE(sequenceParts(readExpression(textFromBytes("^a*")), &anchored).empty());
    EXPECT_FALSE(anchored);
    for (const char* text : {"\t  a\t \t", "\tx\t", "\t", " \t ", "\tx", ""})
        rewrite(parseJson(R"json([["^\\t(x?)[ \\t]+", "<\\1>", "regexp"]])json"), text);
    EXPECT_EQ(rewrite(parseJson(R"json([["^\\t(x?)[ \\t]+", "<\\1>", "regexp"]])json"), "\tx \t b\t "), "<x>b\t ");
    EXPECT_EQ(rewrite(parseJson(R"json([["(a|ab)b", "<\\1>", "regexp"]])json"), "ab abb"), "<a> <ab>");
}

struct RegressionCase {
    std::string pattern;
    std::string replacement;
    std::string text;
    // What QRegExp writes.
    std::string expected;
};

void PrintTo(const RegressionCase& c, std::ostream* os)
{
    *os << c.pattern << " -> " << c.replacement << " on \"" << c.text << '"';
}

class Re2Regression : public testing::TestWithParam<RegressionCase> {};

// Rules that the RE2 path once rewrote otherwise than QRegExp: groups that end a non-capturing
// group took its whole text, and the wider pattern kept the anchors of a group that a
// back-reference repeats, so that it found no match where QRegExp found one.
TEST_P(Re2Regression, RewritesAsQRegExpDoes)
{
    const RegressionCase& c = GetParam();
    Json::Value rule(Json::arrayValue);
    rule.append(c.pattern);
    rule.append(c.replacement);
    rule.append("regexp");
    Json::Value rules(Json::arrayValue);
    rules.append(rule);
    EXPECT_EQ(rewrite(rules, c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(WrongBytesOnce, Re2Regression, testing::Values(
    RegressionCase{"\\[(?:b|(i))\\]", "<\\1>", "\t[b] [i]", "\t<> <i>"},
    RegressionCase{"(?:a(b))", "[\\1]", "ab", "[b]"},
    RegressionCase{"(?:([a-z]{3}){3})", "\\1", "abcdefghi", "ghi"},
    RegressionCase{"<<(?:see |(\\w+))>>", "\\1", "<<see >>", ""},
    RegressionCase{"(^\\w+) \\1 ", "\\1 ", "the the cat", "the cat"},
    RegressionCase{"(^a)\\1b", "X", "aab", "X"},
    // QRegExp keeps a back-reference's number in 16 bits: this is "\1".
    RegressionCase{"(a)\\65537", "X", "aab a", "Xb a"}));

// Where RE2 finds no match of a pattern that holds every match of the rule, the rule leaves the
// text as it is; where it finds one, QRegExp decides.
TEST(Re2Filter, SkipsOnlyTextsWithoutAMatch)
{
    const std::pair<std::string, std::string> rulesAndTexts[] = {
        {R"json([["\\{\\{.*\\}\\}", "", "regexp", true]])json", "a {{b}} c {{d}}"},
        {R"json([["\\{\\{.*\\}\\}", "", "regexp", true]])json", "a {{b} c"},
        {R"json([["\\[(s|video)\\][^\\[\\]]*\\[/\\1\\]", "", "regexp"]])json", "[s]a.wav[/s] [s]b[/video]"},
        {R"json([["\\[(s|video)\\][^\\[\\]]*\\[/\\1\\]", "", "regexp"]])json", "[s]b[/video]"},
        {R"json([["\\t(?=[\\t\\n])", "", "regexp"]])json", "\ta\t\tb\t\n"},
        {R"json([["\\t(?=[\\t\\n])", "", "regexp"]])json", "\ta\tb\n"},
        {R"json([["\\b(\\w)", "[\\1]", "regexp"]])json", "ab cd"},
        // A class in the lookahead; a lookahead of literal characters is matched without
        // QRegExp (see LeadingRefusal).
        {R"json([["a(?![bc])", "X", "regexp"]])json", "ab ac aa"},
    };
    for (const auto& [rules, text] : rulesAndTexts) {
        const Json::Value document = parseJson(rules);
        const PreparedRules prepared = prepareRules(document);
        EXPECT_EQ(prepared.rules->at(0).fast, nullptr) << rules;
        EXPECT_NE(prepared.rules->at(0).filter, nullptr) << rules;
        rewrite(document, text);
    }
}

// An expression of literal characters alone is searched for as plain text, across batches of
// matches, with its one length of match, and everywhere when it is empty.
TEST(PlainSearch, FindsWhatQRegExpFindsForLiteralCharacters)
{
    const std::pair<std::string, std::string> rulesAndTexts[] = {
        {R"json([["a", "bb", "regexp"]])json", repeat("a", 5000)},
        {R"json([["aa", "b", "regexp"]])json", "aaaaa"},
        {R"json([["\\[b\\]", "<\\1>", "regexp", true]])json", "[b]x[b][b"},
        {R"json([[" ", "_", "regexp"]])json", " a  b "},
        {R"json([["", "-", "regexp"]])json", "abc"},
        {R"json([["", "-", "regexp"]])json", ""},
        {R"json([["", "-", "regexp"]])json", repeat("ab", 3000)},
        {R"json([["", "", "regexp"]])json", "abc"},
    };
    for (const auto& [rules, text] : rulesAndTexts) {
        const Json::Value document = parseJson(rules);
        EXPECT_TRUE(prepareRules(document).rules->at(0).literal) << rules;
        rewrite(document, text);
    }
    EXPECT_EQ(rewrite(parseJson(R"json([["", "-", "regexp"]])json"), "ab"), "-a-b-");
    EXPECT_EQ(rewrite(parseJson(R"json([["\\[b\\]", "<\\1>", "regexp"]])json"), "[b]"), "<\\1>");
    EXPECT_FALSE(prepareRules(parseJson(R"json([["a+", "b", "regexp"]])json")).rules->at(0).literal);
}

// Back-references to groups that QRegExp numbers otherwise, and minimal rules, are not searched
// by RE2; invalid patterns are neither searched nor filtered.
TEST(Re2Path, IsNotTakenByMinimalRulesOrInvalidPatterns)
{
    const PreparedRules prepared = prepareRules(parseJson(R"json([
        ["a+", "#", "regexp", true],
        ["(a", "#", "regexp"],
        ["a{,2}", "#", "regexp"],
        ["a+", "#", "plain"],
        ["a+", "#", "regexp"]])json"));
    ASSERT_EQ(prepared.rules->size(), 5u);
    EXPECT_EQ((*prepared.rules)[0].fast, nullptr);
    EXPECT_NE((*prepared.rules)[0].filter, nullptr);
    EXPECT_EQ((*prepared.rules)[1].fast, nullptr);
    EXPECT_EQ((*prepared.rules)[1].filter, nullptr);
    EXPECT_EQ((*prepared.rules)[2].fast, nullptr);
    EXPECT_EQ((*prepared.rules)[3].fast, nullptr);
    EXPECT_NE((*prepared.rules)[4].fast, nullptr);
}

// The bytes that RE2 searches follow the text through rules that change it and rules that don't.
TEST(Re2Path, SearchesTheTextAsTheRulesBeforeLeftIt)
{
    const Json::Value rules = parseJson(R"json([
        ["a+", "b", "regexp"],
        ["x", "y", "regexp"],
        ["b$", "c", "regexp"],
        ["q", "bb"],
        ["^b", "<\\0>", "regexp"],
        ["(b)(c)", "\\2\\1", "regexp"]])json");
    for (const std::string text : {"aa", "xaa", "qaa", "qxa", "", "bc"})
        rewrite(rules, text);
    EXPECT_EQ(rewrite(rules, "qaa"), "<\\0>cb");
}

// The bytes follow the text through rules of plain text, also where the replacement or the text
// holds a character without a stand-in, a decimal digit beyond ASCII.
TEST(Re2Path, SearchesTheBytesThatRulesOfPlainTextRewrote)
{
    const Json::Value rules = parseJson(R"json([
        ["q", "\u0663b"],
        ["b$", "c", "regexp"],
        ["a", "xx"],
        ["x+$", "y", "regexp"],
        ["\u0663", "z"],
        ["zc", "<>", "regexp"]])json");
    for (const std::string text : {"qa", "aq", "\u0663qa", "q", "bqqa", ""})
        rewriteUnicode(rules, text);
    EXPECT_EQ(rewriteUnicode(rules, "aq"), "xx<>");
}

// A rule of plain text is looked for in the bytes where its bytes stand for it alone, in the
// text where they might stand for other characters too (as "\xe9", which stands for letters
// beyond Latin-1 in search bytes), beside characters without a stand-in.
TEST(PlainSearch, FindsInTheBytesOnlyWhatTheTextHolds)
{
    const Json::Value rules = parseJson(R"json([["\u00e9", "e"], ["b", "[]"], ["[]\u0663", "+"]])json");
    for (const std::string& text : {std::string("\xd9\xa3 \xc3\xa9 \xce\xbb b"), std::string("b\xd9\xa3" "bb")})
        rewriteUnicode(rules, text);
    EXPECT_EQ(rewriteUnicode(rules, "\xce\xbb\xc3\xa9 b\xd9\xa3"), "\xce\xbb" "e +");
    EXPECT_EQ(rewrite(rules, "\xe9 \xc3\xa9 b"), "\xe9 e []");
}

// ---- The Unicode mode: RE2 on the search bytes of characters ----

// A text of every UTF-16 unit but the decimal digits beyond ASCII, in order, so that each
// class meets every character of the plane and every boundary between its ranges.
QString everyUnitThatStandsIn()
{
    QString text;
    for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
        const QChar c(static_cast<char16_t>(unit));
        if (unit < 0x80 || c.category() != QChar::Number_DecimalDigit)
            text.append(c);
    }
    return text;
}

TEST(SearchBytes, StandInForEveryUnitButTheDecimalDigitsBeyondAscii)
{
    for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
        const QChar c(static_cast<char16_t>(unit));
        std::string bytes;
        const bool standsIn = appendSearchBytes(bytes, QStringView(&c, 1));
        ASSERT_EQ(bytes.size(), 1u);
        ASSERT_EQ(standsIn, unit < 0x80 || c.category() != QChar::Number_DecimalDigit) << std::hex << unit;
        if (unit < 0x100) {
            ASSERT_EQ(static_cast<unsigned char>(bytes[0]), unit) << std::hex << unit;
        }
    }
    std::string bytes;
    EXPECT_TRUE(appendSearchBytes(bytes, textFromBytes("a\xC3\xA9я\xE2\x80\x83😀\xFF", utf8Encoding())));
    EXPECT_EQ(bytes, "a\xE9\xAA\x85\x80\x80\x80");
}

// Texts long enough for the blocks, with a unit beyond Latin-1 or a NUL at every place of them,
// make the bytes that their units make one at a time, also after bytes made before.
TEST(SearchBytes, BlocksMakeWhatEachUnitMakes)
{
    const char16_t others[] = {0x00FF, 0x0100, 0x044F, 0x0000, 0x0663, 0xFFFF};
    for (const char16_t other : others) {
        for (std::size_t size = 0; size <= 40; ++size) {
            for (std::size_t at = 0; at <= size; ++at) {
                QString text;
                for (std::size_t i = 0; i < size; ++i)
                    text.append(QChar(static_cast<char16_t>(0x20 + (i * 7) % 0xE0)));
                if (at < size)
                    text[static_cast<TextIndex>(at)] = QChar(other);
                std::string oneByOne = "x";
                bool eachStandsIn = true;
                for (const QChar c : text)
                    eachStandsIn = appendSearchBytes(oneByOne, QStringView(&c, 1)) && eachStandsIn;
                std::string bytes = "x";
                EXPECT_EQ(appendSearchBytes(bytes, text), eachStandsIn) << size << " " << at;
                EXPECT_EQ(bytes, oneByOne) << size << " " << at;
            }
        }
    }
}

// Every search of an ASCII pattern's RE2 on the search bytes of every unit of the plane finds
// QRegExp's match on the units, as the replacement loops search, one match after the other.
TEST(SearchBytes, TakeRe2ToQRegExpsMatchesOnEveryCharacter)
{
    const QString text = everyUnitThatStandsIn();
    std::string bytes;
    ASSERT_TRUE(appendSearchBytes(bytes, text));
    for (const char* pattern : {"\\d+", "\\D{7}", "\\s+", "\\S+", "\\w+", "\\W+", "[\\s\\d-]+", "[^\\w\\s]+",
                                ".{5}", "[^a-z]+", "[^\\]]{3}", "a\\W?b"}) {
        SCOPED_TRACE(pattern);
        ASSERT_TRUE(searchesSearchBytes(QString::fromLatin1(pattern)));
        const auto translated = re2Pattern(QString::fromLatin1(pattern), Translation::exact);
        ASSERT_TRUE(translated.has_value());
        const auto expression = compileRe2(*translated);
        ASSERT_NE(expression, nullptr);
        QRegExp rx(QString::fromLatin1(pattern));
        std::size_t matches = 0;
        for (TextIndex from = 0; from <= text.size(); ++matches) {
            TextIndex index = -1;
            TextIndex length = -1;
            if (!findRe2(*expression, bytes, from, index, length))
                index = -1;
            const int expected = rx.indexIn(text, static_cast<int>(from), QRegExp::CaretWontMatch);
            ASSERT_EQ(index, expected) << "from " << from;
            if (expected == -1)
                break;
            ASSERT_EQ(length, rx.matchedLength()) << "at " << index;
            from = index + std::max<TextIndex>(length, 1);
        }
        EXPECT_GT(matches, 0u);
    }
    EXPECT_FALSE(searchesSearchBytes(QStringLiteral("я+")));
    EXPECT_FALSE(searchesSearchBytes(QStringLiteral("[\u00E9]")));
}

// Rules of ASCII patterns take the RE2 path in the Unicode mode on texts of every script, pairs,
// stray bytes and digits that have no stand-in, and rewrite them as QRegExp does.
TEST(SearchBytes, TakeTheRe2PathInTheUnicodeMode)
{
    const std::string texts[] = {
        "мех  хлеб, ёж\t[i]разг.[/i] 12",
        "λόγος  και\u00A0ΛΌΓΟΣ [b]x[/b]",
        "漢字\u3000かな  カナ <<参照>>",
        "e\u0301 n\u0303o  a\u20DD",
        "😀 x😀😀 \xF0\x9F\x98 y",
        "a\xFF b\xC3 \xE2\x82 c\xED\xA0\x80",
        "\u0663\u0664 12 \u00B2\u00B9 x",
        "",
    };
    const std::pair<const char*, const char*> rules[] = {
        {"\\s+", " "},
        {"\\w+", "<\\0>"},
        {"(\\w)(\\W)", "\\2\\1"},
        {"<<([^<>]*)>>", "\\1"},
        {"\\[/?[a-z]+\\]", ""},
        {"[^ -~]", "?"},
        {"^\\S+", "#"},
        {"\\d$|^.", "!"},
        {".{2}", "-"},
    };
    for (const auto& [pattern, replacement] : rules) {
        Json::Value document(Json::arrayValue);
        Json::Value rule(Json::arrayValue);
        rule.append(pattern);
        rule.append(replacement);
        rule.append("regexp");
        document.append(rule);
        EXPECT_NE(prepareRules(document, utf8Encoding()).rules->at(0).fast, nullptr) << pattern;
        for (const std::string& text : texts)
            rewriteUnicode(document, text);
    }
    EXPECT_EQ(rewriteUnicode(parseJson(R"([["\\s+", " ", "regexp"]])"), "мех  хлеб\u2003\u2003λ"), "мех хлеб λ");
    EXPECT_EQ(rewriteUnicode(parseJson(R"([["\\w+", "w", "regexp"]])"), "漢字 e\u0301, \u0663\u0664"), "w w, w");
}

} // namespace
