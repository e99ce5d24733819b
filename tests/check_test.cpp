/*
 * Whole rule files, written as string literals, are parsed and checked, and the findings are
 * compared in order with tables of expected lines, rule sets, rule numbers and message words. Two
 * suites of such tables run through one parameterized test, so a new case is just another row. Two
 * example rule files from the source tree must give no finding at all. The remaining tests skip
 * the parser and hand bare patterns or text to the functions that find byte traps, count lines and
 * recognise likely mistakes.
 */
#include "rules/bytetraps.h"
#include "rules/check.h"
#include "rules/expressiontree.h"
#include "rules/likelymistakes.h"
#include "rules/rulefile.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One finding that a case must produce. The words are looked for in the described finding, which
// also holds the file name, position, severity and hint, so a row can pin any of those, such as
// "rules.cfg:3:5: warning: ".
struct Expected {
    std::int64_t line;
    // Null for a finding that belongs to no rule set, such as an unknown member or a bad example;
    // the rule number is then 0.
    const char* ruleSet;
    unsigned rule;
    // Words the message must hold.
    std::vector<std::string> words;
};

// A case holds the complete text of a rule file and its findings in the order the check must
// return them. An empty list means that the file must pass without any finding.
struct CheckCase {
    const char* name;
    std::string ruleFile;
    std::vector<Expected> findings;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it, a failing case would be printed as the raw bytes of the object.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<Finding> check(const std::string& text)
{
    // The check takes the raw text beside the parsed rules. The parsed file is a temporary that is
    // gone when this function returns, so a finding, whose rule set is a bare pointer, must not
    // point into it.
    return checkRuleFile(text, parseRuleFile(text, "rules.cfg"));
}

// A rule file of one rule set whose rules stand on lines 3, 4, ...
std::string lineRules(const std::string& rules, const std::string& more = "")
{
    return "{" + more + "\n  \"dsl_translation_line_replace\": [\n" + rules + "\n  ]\n}\n";
}

// The expected rule set of the cases built by lineRules. That function spells the key out, so
// these rows also fail if the constant and the key of the file format drift apart.
const char* const line = lineRulesKey;

class CheckFindings : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckFindings, AreEachOnTheLineOfTheirRule)
{
    const CheckCase& c = GetParam();
    const std::vector<Finding> findings = check(c.ruleFile);
    // Fatal on purpose: the loop below indexes both lists with one counter, so a difference in
    // size would read past the end of the expected ones. The lambda runs only when the sizes
    // differ and lists the findings that did come, which a bare count wouldn't show.
    ASSERT_EQ(findings.size(), c.findings.size()) << [&] {
        std::string all;
        for (const Finding& f : findings)
            all += describeFinding("rules.cfg", f) + "\n";
        return all;
    }();
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Expected& expected = c.findings[i];
        // Describes the finding once, both to search it for the words and to show it with each
        // failed expectation. The checks from here on don't stop the test, so one run reports
        // every field that differs.
        const std::string described = describeFinding("rules.cfg", findings[i]);
        EXPECT_EQ(findings[i].line, expected.line) << described;
        EXPECT_EQ(findings[i].rule, expected.rule) << described;
        if (expected.ruleSet == nullptr)
            EXPECT_EQ(findings[i].ruleSet, nullptr) << described;
        else
            EXPECT_STREQ(findings[i].ruleSet, expected.ruleSet) << described;
        for (const std::string& word : expected.words)
            EXPECT_NE(described.find(word), std::string::npos) << described << "\nlacks: " << word;
    }
}

// Backslashes pass two readers: "\\\\s" here is \\s in the rule file and \s in the pattern.
// Columns point at a member's value: "translation_parts_replace" with its quotes fills columns 3
// to 29, so its value starts at 32. In RepeatedRuleActingAlike, a flag of 1 counts as true, which
// makes rule 7 the same as rule 1, while rule 6, "ab" to "", must not be mixed up with "a" to "b".
// The name function makes each case's name part of the test name, so names must be unique within a
// suite and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckFindings,
    testing::Values(
        CheckCase{"UnknownMemberWithTheClosestKnownOne",
                  "{\n  \"_note\": \"mine\",\n  \"translation_parts_replace\": [[\"\\t\", \"; \"]]\n}\n",
                  {{3, nullptr, 0, {"rules.cfg:3:32: error: ", "\"translation_parts_replace\"", "closest known one is \"translation_part_replace\""}}}},
        CheckCase{"KindCloseToRegexp", lineRules("    [\"a+\", \"b\"],\n    [\"c+\", \"d\", \"regex\"]"),
                  {{4, line, 2, {"rule 2 of \"dsl_translation_line_replace\"", "\"regex\"", "plain text"}}}},
        CheckCase{"KindInAnotherCaseWithABlank", lineRules("    [\"c+\", \"d\", \"Regexp \"]"),
                  {{3, line, 1, {"\"Regexp \""}}}},
        CheckCase{"InvalidExpressionWithQRegExpsWords", lineRules("    [\"(a\", \"x\", \"regexp\"]"),
                  {{3, line, 1, {"not valid (", "matches nothing"}}}},
        CheckCase{"PatternMatchingTheEmptyText", lineRules("    [\"x*\", \"-\", \"regexp\"]"),
                  {{3, line, 1, {"matches the empty text"}}}},
        // In the Unicode mode "я" is one character, which "?" makes optional.
        CheckCase{"PatternOfCharactersMatchingTheEmptyText",
                  lineRules("    [\"я?\", \"x\", \"regexp\"]", "\"unicode\": true,"),
                  {{3, line, 1, {"matches the empty text"}}}},
        CheckCase{"EmptyPlainPattern", lineRules("    [\"\", \"-\"]"), {{3, line, 1, {"pattern is empty"}}}},
        CheckCase{"BackReferenceToAMissingGroup", lineRules("    [\"(a)b\", \"\\\\2\", \"regexp\"]"),
                  {{3, line, 1, {"\"\\2\"", "names group 2", "has 1"}}}},
        CheckCase{"BackReferenceZero", lineRules("    [\"(a)b\", \"\\\\0\", \"regexp\"]"),
                  {{3, line, 1, {"\"\\0\"", "not a back-reference"}}}},
        CheckCase{"TwoDigitsReadAsOne",
                  lineRules("    [\"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)\", \"\\\\12\", \"regexp\"]"),
                  {{3, line, 1, {"\"\\12\"", "group 1 followed by \"2\"", "one digit"}}}},
        CheckCase{"MinimalFlagOnPlainText", lineRules("    [\"a\", \"b\", \"plain\", true]"),
                  {{3, line, 1, {"minimal flag has no effect"}}}},
        CheckCase{"RepeatedRule", lineRules("    [\"a\", \"b\"],\n    [\"c\", \"d\"],\n    [\"a\", \"b\", \"text\"]"),
                  {{5, line, 3, {"same as rule 1"}}}},
        // The minimal flag tells regular expressions apart, not plain rules; the first of the same
        // is named.
        CheckCase{"RepeatedRuleActingAlike",
                  lineRules("    [\"a\", \"b\", \"regexp\", true],\n    [\"a\", \"b\", \"regexp\"],\n"
                            "    [\"a\", \"b\", \"plain\", true],\n    [\"a\", \"b\"],\n    [\"a\", \"b\", \"regexp\"],\n"
                            "    [\"ab\", \"\"],\n    [\"a\", \"b\", \"regexp\", 1]"),
                  {{5, line, 3, {"minimal flag"}}, {6, line, 4, {"same as rule 3"}}, {7, line, 5, {"same as rule 2"}},
                   {9, line, 7, {"same as rule 1"}}}},
        CheckCase{"SpaceClassOnBytes", lineRules("    [\"\\\\s+$\", \"\", \"regexp\"]"),
                  {{3, line, 1, {"\"\\s\"", "\"unicode\": true"}}}},
        CheckCase{"ClassOfLettersBeyondAscii", lineRules("    [\"[äöü]\", \"\", \"regexp\"]"),
                  {{3, line, 1, {"the class \"[äöü]\" holds single bytes"}}}},
        CheckCase{"DotAlone", lineRules("    [\"^.\", \"\", \"regexp\"]"), {{3, line, 1, {"\".\" matches single bytes"}}}},
        CheckCase{"RunThatMayStopInsideALetter", lineRules("    [\"x.+\", \"\", \"regexp\", true]"),
                  {{3, line, 1, {"\".+\" may begin or end inside"}}}},
        CheckCase{"QuantifiedLetterBeyondAscii", lineRules("    [\"é+\", \"e\", \"regexp\"]"),
                  {{3, line, 1, {"after \"é\" repeats only its last byte"}}}},
        CheckCase{"ExampleThatIsNotOne",
                  "{\n  \"examples\": [\n    {\"source\": \"a\\n\", \"expected\": \"a  \\n\"},\n    {\"source\": 5}\n  ]\n}\n",
                  {{4, nullptr, 0, {"example 2", "\"source\" is a number"}}}},
        // Every construct here is sound: none of them is a finding.
        CheckCase{"CleanRuleFile",
                  "{\n  \"_comment\": \"the author's own\",\n  \"dsl_cards\": true,\n"
                  "  \"word_part_replace\": [[\"{\", \"\"], [\"}\", \"\"]],\n"
                  "  \"dsl_translation_line_replace\": [\n"
                  "    [\"\\\\{\\\\{.*\\\\}\\\\}\", \"\", \"regexp\", true],\n"
                  "    [\"\\\\[p\\\\]([^\\\\[\\\\]]*[^\\\\[\\\\].])\\\\[/p\\\\]\", \"\\\\1.\", \"regexp\"],\n"
                  "    [\"\\\\[/?(m[0-9]?|trn)( [^\\\\[\\\\]]*)?\\\\]\", \"\", \"regexp\"],\n"
                  "    [\"<<([^<>]*)>>\", \"\\\\1\", \"regexp\"],\n"
                  "    [\"^$\", \"(empty)\", \"regexp\"],\n"
                  "    [\"\\\\t(?=[\\\\t\\\\n])\", \"\", \"regexp\"],\n"
                  "    [\" *\", \"\", \"regexp\"],\n"
                  "    [\"[/c]\", \"\"],\n"
                  "    [\"a\", \"b\"], [\"a\", \"b\", \"regexp\"]\n"
                  "  ],\n"
                  "  \"examples\": [{\"source\": \"a\\n\", \"expected\": \"a  \\n\"}]\n}\n",
                  {}},
        CheckCase{"BytePatternsInTheUnicodeMode", lineRules("    [\"\\\\s+\", \" \", \"regexp\"]", " \"unicode\": true,"), {}}),
    [](const testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

// A rule file in the Unicode mode, so that no byte trap stands beside the finding, with the rules
// of `key` on lines 3, 4, ...
std::string unicodeRules(const char* key, const std::string& rules)
{
    return "{\"unicode\": true,\n  \"" + std::string(key) + "\": [\n" + rules + "\n  ]\n}\n";
}

// The set decides whether a match at the end is a mistake: "\\s+$" replaced by nothing gets a
// warning in this set and none under `line`. Appending at "$" is warned of here too, whereas a
// pattern that looks ahead to \n, and so leaves the line feed in place, passes.
const char* const block = blockRulesKey;

// The mistakes of valid rules that most likely don't do what they say, and the messages that
// say what to write instead, each with its severity.
INSTANTIATE_TEST_SUITE_P(
    LikelyMistakes, CheckFindings,
    testing::Values(
        CheckCase{"PlainRuleWithAlternatives", unicodeRules(line, "    [\"\\\\[/?(b|i)\\\\]\", \"\"]"),
                  {{3, line, 1, {"rules.cfg:3:5: warning: ", "has no kind", "\"(b|i)\"", "; hint: add \"regexp\""}}}},
        CheckCase{"PlainRuleWithASpaceClass", unicodeRules(line, "    [\"\\\\s+\", \" \"]"),
                  {{3, line, 1, {"warning: ", "\"\\s\"", "hint: add \"regexp\""}}}},
        CheckCase{"PlainRuleWithARangeRepeated", unicodeRules(line, "    [\"[0-9]+\", \"#\"], [\"x.*\", \"\"]"),
                  {{3, line, 1, {"\"[0-9]\"", "add \"regexp\""}}, {3, line, 2, {"\".*\"", "add \"regexp\""}}}},
        // Tags, DSL escapes, parentheses and signs of plain text are what they say.
        CheckCase{"PlainTextThatOnlyLooksSpecial",
                  unicodeRules(line, "    [\"[m1]\", \"\"], [\"\\\\[b\\\\]\", \"\"], [\"(Hz)\", \"\"], [\"C++\", \"C\"],\n"
                                     "    [\"a.b\", \"\"], [\"\\\\s\", \"\", \"plain\"], [\"[c darkgreen]\", \"\"]"),
                  {}},
        CheckCase{"TagWrittenAsAClass", unicodeRules(line, "    [\"[m1]\", \"\", \"regexp\"],\n    [\"x[/ex]\", \"\", \"regexp\"]"),
                  {{3, line, 1, {"warning: ", "the class \"[m1]\"", "hint: write \\\\[m1\\\\] in the rule file"}},
                   {4, line, 2, {"the class \"[/ex]\"", "write \\\\[/ex\\\\]"}}}},
        CheckCase{"ClassesThatAreNoTags", unicodeRules(line, "    [\"[*]\", \"\", \"regexp\"], [\"[mn]\", \"\", \"regexp\"]"), {}},
        CheckCase{"BlockRuleThatTakesTheFinalLineFeed", unicodeRules(block, "    [\"\\\\s+$\", \"\", \"regexp\"]"),
                  {{3, block, 1, {"warning: ", "line feed", "hint: anchor before \\n"}}}},
        CheckCase{"BlockRuleThatAppendsAfterIt", unicodeRules(block, "    [\"$\", \".\", \"regexp\"]"),
                  {{3, block, 1, {"anchor before \\n"}}}},
        CheckCase{"BlockRulesThatKeepIt",
                  unicodeRules(block, "    [\"[ \\\\t]+(?=\\\\n)\", \"\", \"regexp\"], [\"\\t\", \"; \"], [\"^\\\\t\", \"\", \"regexp\"]"),
                  {}},
        // Only the block's own set ends in the entry line's line feed.
        CheckCase{"LineRuleAtTheEnd", unicodeRules(line, "    [\"\\\\s+$\", \"\", \"regexp\"]"), {}},
        CheckCase{"PerlReferences", unicodeRules(line, "    [\"(a)(b)\", \"$2${1}$&\", \"regexp\"]"),
                  {{3, line, 1, {"\"$2\" in the replacement", "hint: write \\2, in the rule file \"\\\\2\""}},
                   {3, line, 1, {"\"${1}\"", "hint: write \\1"}},
                   {3, line, 1, {"\"$&\"", "put the whole pattern in a group"}}}},
        CheckCase{"DollarsOfPlainTextAndAnchors", unicodeRules(line, "    [\"a\", \"$1\"], [\"x$\", \"US$\", \"regexp\"]"), {}},
        CheckCase{"LazyQuantifier", unicodeRules(line, "    [\"\\\\[b\\\\].*?\\\\[/b\\\\]\", \"\", \"regexp\"]"),
                  {{3, line, 1, {"error: ", "not valid (", "hint: QRegExp has no lazy quantifier such as \"*?\"",
                                 "minimal flag"}}}},
        CheckCase{"MissingGroupIsAnError", unicodeRules(line, "    [\"(a)\", \"\\\\2\", \"regexp\"]"),
                  {{3, line, 1, {"error: ", "names group 2"}}}},
        CheckCase{"UnknownMemberIsAnError", "{\n  \"Unicode\": true\n}\n",
                  {{2, nullptr, 0, {"rules.cfg:2:14: error: ", "hint: write \"unicode\""}}}}),
    [](const testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

// A new warning that strikes these example files fails here, so either the check or the example
// has to change with it.
TEST(CheckPresets, FindNothing)
{
    for (const char* preset : {"examples/tarvolex.cfg", "examples/html.cfg"}) {
        // The build must define TARVOLEX_SOURCE_DIR as a string, without needing a slash at its
        // end. The full path is used for reading and parsing, the short one for the failure
        // message.
        const std::string path = std::string(TARVOLEX_SOURCE_DIR) + "/" + preset;
        const std::string text = readRuleFile(path);
        for (const Finding& finding : checkRuleFile(text, parseRuleFile(text, path)))
            ADD_FAILURE() << describeFinding(preset, finding);
    }
}

// Outside the Unicode mode a pattern works on bytes, and a UTF-8 letter beyond ASCII has at least
// two. A run such as ".*" does no harm when the characters around it are written out, since an
// ASCII byte never occurs inside such a letter.
TEST(ByteTraps, LeaveRunsBetweenCharactersWrittenOut)
{
    for (const char* pattern : {"\\{\\{.*\\}\\}", "\\[[^\\]]*\\]", "<<([^<>]*)>>", "^[^ ]+ ", "x.*$", "(?:a)[^a]+(b)"})
        EXPECT_TRUE(byteTraps(pattern, false).empty()) << pattern;
    // Here a single "." or a count takes bytes, or a run has an open side. With "я" being two
    // bytes, ".{3}" on "яя" ends in the middle of the second letter. In "a*.*b" the "a*" may match
    // nothing, so it doesn't fix where the run begins. This list passes true and the one above
    // false, so neither shows how its patterns fare with the other value.
    for (const char* pattern : {"a.b", ".{3}", "(.)\\1", "x.*", "a*.*b", "(a|.*)b"})
        EXPECT_FALSE(byteTraps(pattern, true).empty()) << pattern;
}

// Escapes are read as QRegExp reads them: "\0" takes three octal digits and "\x" four
// hexadecimal ones, so the character after them is written out; a back-reference takes every
// digit, so none after it is.
TEST(ByteTraps, ReadEscapesAsQRegExpDoes)
{
    // Octal 101 and hexadecimal 0041 are both "A", and each escape is full before the "b". So the
    // "b" is a written-out character in front of the run, just as it is after the back-reference.
    for (const char* pattern : {"\\0101b.*a", "\\x0041b.*a", "(a)\\1b.*a"})
        EXPECT_TRUE(byteTraps(pattern, false).empty()) << pattern;
    // In "\\x004" there is room for a fourth digit, so the 4 belongs to the escape, and "\\12" is
    // a reference to group 12, not group 1 and a "2". No written-out character is left before the
    // run. Replacements differ: there a back-reference takes one digit, as the case
    // TwoDigitsReadAsOne shows.
    for (const char* pattern : {"\\x004.*a", "(a)\\12.*a", "(a)\\1.*\\12"})
        EXPECT_FALSE(byteTraps(pattern, false).empty()) << pattern;
}

TEST(RuleLines, CountEveryKindOfLineEnd)
{
    const LineStarts lines = findLineStarts("a\nb\r\nc\rd");
    EXPECT_EQ(lineAt(lines, 0), 1);
    EXPECT_EQ(lineAt(lines, 1), 1);
    EXPECT_EQ(lineAt(lines, 2), 2);
    EXPECT_EQ(lineAt(lines, 4), 2);
    EXPECT_EQ(lineAt(lines, 5), 3);
    EXPECT_EQ(lineAt(lines, 7), 4);
    // An offset past the end gives the last line instead of failing.
    EXPECT_EQ(lineAt(lines, 100), 4);
    EXPECT_EQ(lineAt(findLineStarts("a\r"), 2), 2);
}

} // namespace

namespace {

// Sets just the two fields these tests vary and leaves the others at their defaults. An empty kind
// makes a plain rule. With no rule file in between, a pattern here needs one level of escaping
// less: "\\[" is already the pattern \[.
Rule ruleOf(const std::string& pattern, const std::string& kind)
{
    Rule rule;
    rule.pattern = pattern;
    rule.kind = kind;
    return rule;
}

// The part that a plain rule's pattern reads as a regular expression by: its first group, in
// the order groups close, with an alternative or repeated, else its first escape of a class or
// boundary, class of a range or "^", repeated class or repeated ".".
TEST(LikelyMistakeReading, PlainTextLikeRegexpNamesTheEvidence)
{
    // Each pattern comes with the part that the message must quote, or with empty text where no
    // mistake may be reported. In "(a(b|c))" the inner group closes first and is named; in
    // "((a)*|b)" the repeated "(a)*" wins over the outer group for the same reason. "[a]\\s+"
    // names "\\s" because a class without a range or repetition is no evidence. In "\\\\s" the
    // first backslash escapes the second, which leaves an ordinary "s".
    const std::pair<std::string, std::string> cases[] = {
        {"\\[/?(b|i)\\]", "(b|i)"},
        {"x(ab)+", "(ab)+"},
        {"(?:a)*", "(?:a)*"},
        {"(a(b|c))", "(b|c)"},
        {"((a)*|b)", "(a)*"},
        {"[0-9]", "[0-9]"},
        {"[^ ]", "[^ ]"},
        {"[]a-z]", "[]a-z]"},
        {"[\\]a-z]", "[\\]a-z]"},
        {"[m1]+", "[m1]+"},
        {"x.*", ".*"},
        {"a\\bb", "\\b"},
        {"[a]\\s+", "\\s"},
        // Escapes, in a class and out of one, and counts, which are none of these.
        {"\\.*", ""},
        {"\\\\s", ""},
        {"[\\s]", ""},
        {"[^]", ""},
        {"a{2}", ""},
        {"\\x2a+", ""},
        {"\\0101+", ""},
        {"a{,2}", ""},
        // QRegExp refuses these, so they are no plain text that reads as an expression.
        {"(a|b", ""},
        {"x[a-z", ""},
        {"(+a|b)", ""},
        {"a{2(b|c)", ""},
    };
    for (const auto& [pattern, evidence] : cases) {
        const Rule rule = ruleOf(pattern, "");
        const std::vector<LikelyMistake> mistakes =
            plainTextLikeRegexp(rule, readExpression(std::string_view(pattern)));
        if (evidence.empty()) {
            EXPECT_TRUE(mistakes.empty()) << pattern;
            continue;
        }
        // One message per rule is expected, however much evidence the pattern holds. The check is
        // fatal because the next line reads the first element.
        ASSERT_EQ(mistakes.size(), 1u) << pattern;
        // The quotes around the evidence make the match exact: "(b|c)" would otherwise also be
        // found in a message that wrongly quotes "(a(b|c))".
        EXPECT_NE(mistakes[0].message.find("but \"" + evidence + "\" reads"), std::string::npos)
            << pattern << ": " << mistakes[0].message;
    }
}

TEST(LikelyMistakeReading, ReadsAsRegexpLooksPastTagsAndEscapedSigns)
{
    // This question is wider than the one tested above: "(a)" and "\\0101" read as expressions
    // here, while a plain "(Hz)" in a rule file gets no warning. Brackets that look like a tag,
    // such as "[m1]", don't count until they are repeated, but "[ab]" does. Patterns that QRegExp
    // refuses give false whatever else they hold.
    const std::pair<std::string, bool> cases[] = {
        {"[m1]", false},
        {"[/c]x[c darkgreen]", false},
        {"\\[b\\]\\~", false},
        {"a.b?", false},
        {"x{2}", false},
        {"a\\\\b", false},
        {"", false},
        {"[m1]+", true},
        {"x*", true},
        {"[ab]", true},
        {"[\\]]", true},
        {"(a)", true},
        {"(?:a)", true},
        {"a|b", true},
        {"\\t", true},
        {"\\x41", true},
        {"\\0101", true},
        {"(a)\\1", true},
        // QRegExp takes a back-reference to no group.
        {"\\1", true},
        // Refused by QRegExp.
        {"a)", false},
        {"[b", false},
        {"*a", false},
    };
    for (const auto& [pattern, reads] : cases) {
        const Rule rule = ruleOf(pattern, "");
        // The function can be given an expression that was already read or can be called with the
        // rule alone. Both forms must answer alike, so every row is run through each of them.
        EXPECT_EQ(readsAsRegexp(rule, readExpression(std::string_view(pattern))), reads) << pattern;
        EXPECT_EQ(readsAsRegexp(rule), reads) << pattern;
    }
    // The same pattern gives true in the table, where the rule has no kind. A rule already marked
    // "regexp" isn't asked about.
    EXPECT_FALSE(readsAsRegexp(ruleOf("(a)", "regexp")));
}

TEST(LikelyMistakeReading, TagWrittenAsClassNamesEachClassInOrder)
{
    // The classes are listed in pattern order, one mistake for each, including those inside
    // groups, as in "(?:[b]|([i]))+". Escaped brackets open no class, but in "\\\\[b]" the escape
    // covers just the second backslash, so "[b]" is a real one. A negated class, or one with a
    // bracket among its members, isn't taken for a tag.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"[m1]x[/m]", {"[m1]", "[/m]"}},
        {"(?:[b]|([i]))+", {"[b]", "[i]"}},
        {"[c darkgreen]", {"[c darkgreen]"}},
        {"\\[m1\\]", {}},
        {"[\\[m1]", {}},
        {"[^b]", {}},
        {"[]b]", {}},
        {"\\\\[b]", {"[b]"}},
        // A class left open ends the pattern; "[" where a count's "}" should be is taken for it, as
        // QRegExp takes it.
        {"[b]x[i", {"[b]"}},
        {"x{,[s]", {}},
    };
    for (const auto& [pattern, classes] : cases) {
        const Rule rule = ruleOf(pattern, "regexp");
        const std::vector<LikelyMistake> mistakes = tagWrittenAsClass(rule, readExpression(std::string_view(pattern)));
        // Stops the test on a different count, since the loop below takes as many mistakes as
        // there are expected classes. For rows with no classes, this is the whole check.
        ASSERT_EQ(mistakes.size(), classes.size()) << pattern;
        for (std::size_t i = 0; i < classes.size(); ++i)
            EXPECT_NE(mistakes[i].message.find("the class \"" + classes[i] + "\" matches"), std::string::npos)
                << pattern << ": " << mistakes[i].message;
    }
    // In a plain rule "[b]" already means the tag itself, so the pattern that is a mistake under
    // "regexp" is none here.
    EXPECT_TRUE(tagWrittenAsClass(ruleOf("[b]", ""), readExpression(std::string_view("[b]"))).empty());
}

} // namespace

namespace {

// The lazy quantifier that a refused pattern holds, as its hint names it; none where the "?"
// follows an escaped sign, a class's member or a "}" that closes no count.
TEST(LikelyMistakeReading, InvalidExpressionHintNamesALazyQuantifier)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a*?", "*?"},
        {"(a+?)", "+?"},
        {"a??", "??"},
        {"a{2}?", "}?"},
        {"a{2,}?b+?", "+?"},
        {"(*?a)", "*?"},
        {"\\+??", "??"},
        {"[*?]a+?", "+?"},
        // "*" taken for the "}" of a count, as QRegExp takes it.
        {"a{2*?", "*?"},
        {"[*?](", ""},
        {"\\*?(", ""},
        {"}?)", ""},
        {"a**", ""},
        {"(", ""},
    };
    for (const auto& [pattern, lazy] : cases) {
        const std::string hint = invalidExpressionHint(pattern, readExpression(std::string_view(pattern)));
        // The form that takes only the pattern must give the same hint as the one handed the
        // expression already read; comparing them first lets the checks below cover both.
        EXPECT_EQ(invalidExpressionHint(pattern), hint) << pattern;
        // An empty expectation demands an empty hint, not just one without a quantifier, so advice
        // about lazy quantifiers can't appear for a pattern that fails for another reason.
        if (lazy.empty())
            EXPECT_EQ(hint, "") << pattern;
        else
            EXPECT_NE(hint.find("such as \"" + lazy + "\""), std::string::npos) << pattern << ": " << hint;
    }
}

} // namespace
