/*
 * Feeds small JSON documents to the rule file loader and compares the complete error message, or
 * the rules read back, with what is expected. Most cases are table rows run by two parameterized
 * tests, which pass the row's content to loadFailure; it writes a file, loads it and turns the
 * outcome into a string, empty for success. One table family covers the reader's syntax errors
 * with line and column, the other the checks made on a document that parsed. The remaining tests
 * call readRule and the flag readers directly on parsed values, and the last one holds
 * parseRuleFile to the same messages as loading a file. Limits in patterns are taken from the
 * pattern limit constants, so expected messages follow them.
 */
#include "rules/patternlimits.h"
#include "rules/rulefile.h"
#include "support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// What loading the rule file with `content` reports, or "" when it loads.
std::string loadFailure(const std::string& content)
{
    // A directory of its own for each call keeps the many cases from seeing one another's
    // rules.cfg.
    const TempDir dir;
    // The same string goes to the loader and into the search below, so the path is found in the
    // message exactly as the loader was given it.
    const std::string path = (dir / "rules.cfg").string();
    writeFile(path, content);
    // Just std::runtime_error becomes a result. Another exception type leaves the function and
    // fails the calling test, so the tables also fix the type the loader throws.
    try {
        loadRuleFile(path);
        // The empty string stands for success, so an error with an empty message could not be told
        // apart from a file that loaded.
        return "";
    } catch (const std::runtime_error& e) {
        std::string message = e.what();
        // Name the file the same way in every case.
        const std::size_t at = message.find(path);
        // One occurrence is replaced, the first. A message that does not hold the path comes back
        // unchanged and is still compared in full.
        if (at != std::string::npos)
            message.replace(at, path.size(), "rules.cfg");
        return message;
    }
}

// One row of the syntax error tables: the bytes of the file and the part of the message that
// differs between cases.
struct ParseCase {
    const char* name;
    // A std::string rather than a C string, because one case holds a zero byte and passes its
    // length, 7, explicitly.
    std::string content;
    // Everything after the fixed first line, including the two spaces the reader puts before its
    // words.
    std::string errors;
};

// GoogleTest finds this overload through the namespace of ParseCase, so the two must stay
// together. The instantiations give no name generator, so tests are merely numbered, and this is
// what puts the case's name into a failure report.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Needs no state of its own; the class ties the test body to the tables named Reader and
// CommentInPlaceOfSeparator.
class ParseFailure : public testing::TestWithParam<ParseCase> {};

// Compares the entire message, so a second error reported after the first would fail the case as
// surely as a wrong column.
TEST_P(ParseFailure, ReportsFirstErrorWithItsPlace)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(loadFailure(c.content), "Failed to parse rules.cfg file\n" + c.errors);
}

// Shared by the cases where a value had to begin and the next thing could not begin one: the end
// of the text, a byte order mark, a ']' after a comma, an unclosed string or comment.
const std::string valueExpected = "  Syntax error: value, object or array expected.";

INSTANTIATE_TEST_SUITE_P(Reader, ParseFailure, testing::Values(
    ParseCase{"EmptyFile", "", "* Line 1, Column 1\n" + valueExpected},
    ParseCase{"OnlySpaces", "  \n\t", "* Line 2, Column 2\n" + valueExpected},
    ParseCase{"ByteOrderMark", "\xEF\xBB\xBF{}", "* Line 1, Column 1\n" + valueExpected},
    ParseCase{"TrailingCommaInArray", "[1,]", "* Line 1, Column 4\n" + valueExpected},
    ParseCase{"TrailingCommaInObject", "{\"a\":1,}",
              "* Line 1, Column 8\n  Missing '}' or object member name"},
    ParseCase{"MissingColon", "{\"a\" 1}",
              "* Line 1, Column 6\n  Missing ':' after object member name"},
    ParseCase{"MissingCommaInObject", "{\"a\":1 \"b\":2}",
              "* Line 1, Column 8\n  Missing ',' or '}' in object declaration"},
    ParseCase{"MissingCommaInArray", "[1 2]",
              "* Line 1, Column 4\n  Missing ',' or ']' in array declaration"},
    ParseCase{"NotANumber", "[-e]", "* Line 1, Column 2\n  '-e' is not a number."},
    ParseCase{"BadEscape", "[\"\\q\"]",
              "* Line 1, Column 2\n  Bad escape sequence in string\nSee Line 1, Column 5 for detail."
              "\nHint: in JSON a backslash is written \\\\, so the regular expression \\[ex\\] is written "
              "\"\\\\[ex\\\\]\" in the rule file."},
    ParseCase{"ShortUnicodeEscape", "[\"\\u12\"]",
              "* Line 1, Column 2\n  Bad unicode escape sequence in string: four digits expected.\n"
              "See Line 1, Column 5 for detail."},
    ParseCase{"NonHexUnicodeEscape", "[\"\\u12G4\"]",
              "* Line 1, Column 2\n  Bad unicode escape sequence in string: hexadecimal digit expected.\n"
              "See Line 1, Column 8 for detail."},
    ParseCase{"UnclosedString", "[\"abc", "* Line 1, Column 2\n" + valueExpected},
    ParseCase{"UnclosedComment", "/* no end", "* Line 1, Column 1\n" + valueExpected},
    ParseCase{"TwoRulesWithoutComma",
              "{\n  \"word_part_replace\": [\n    [\"a\", \"b\"]\n    [\"c\", \"d\"]\n  ]\n}\n",
              "* Line 4, Column 5\n  Missing ',' or ']' in array declaration"},
    ParseCase{"TwoRulesWithoutCommaCrLf",
              "{\r\n  \"word_part_replace\": [\r\n    [\"a\", \"b\"]\r\n    [\"c\", \"d\"]\r\n  ]\r\n}\r\n",
              "* Line 4, Column 5\n  Missing ',' or ']' in array declaration"},
    ParseCase{"LoneCrEndsALine", "{\r\r  \"a\" 1}",
              "* Line 3, Column 7\n  Missing ':' after object member name"},
    ParseCase{"ColumnsCountBytes", "[\"\xC3\xA9\" 1]",
              "* Line 1, Column 7\n  Missing ',' or ']' in array declaration"},
    ParseCase{"ZeroByteEndsTheText", std::string("[1,\0 2]", 7), "* Line 1, Column 4\n" + valueExpected}));

// The line after the reader's words where a comment follows a value.
const std::string commentHint =
    "\nHint: nothing is missing, but a comment may only stand where a value or a member may begin, and this "
    "one follows a value; move it after the ',' that follows the value, or, after the last one, to the line "
    "above that value.";

INSTANTIATE_TEST_SUITE_P(CommentInPlaceOfSeparator, ParseFailure, testing::Values(
    ParseCase{"AfterArrayElement", "[[\"a\",\"b\"] /*c*/, [\"c\",\"d\"]]",
              "* Line 1, Column 12\n  Missing ',' or ']' in array declaration" + commentHint},
    ParseCase{"AfterLastArrayElement", "[1 // last\n]",
              "* Line 1, Column 4\n  Missing ',' or ']' in array declaration" + commentHint},
    ParseCase{"AfterStringElement", "[\"a/*\"/**/]",
              "* Line 1, Column 7\n  Missing ',' or ']' in array declaration" + commentHint},
    ParseCase{"AfterMemberValue", "{\"word_part_replace\": [] // x\n}",
              "* Line 1, Column 26\n  Missing ',' or '}' in object declaration" + commentHint},
    ParseCase{"AfterMemberValueOnNextLine", "{\"a\": {}\r\n  /* x */ , \"b\": 1}",
              "* Line 2, Column 3\n  Missing ',' or '}' in object declaration" + commentHint},
    ParseCase{"AfterNestedValue", "{\"a\": [[1], [true /* x */]]}",
              "* Line 1, Column 19\n  Missing ',' or ']' in array declaration" + commentHint},
    // The first fault counts, whichever kind it is.
    ParseCase{"EarlierReaderErrorWins", "[1 2 /*c*/]",
              "* Line 1, Column 4\n  Missing ',' or ']' in array declaration"},
    ParseCase{"EarlierCommentWins", "[1 /*c*/, 2,]",
              "* Line 1, Column 4\n  Missing ',' or ']' in array declaration" + commentHint}));

// The counterpart of the hint above: these are the places where a comment is allowed. Reading ends
// with the root value, so what follows it may even be an unclosed string.
TEST(LoadRuleFile, AcceptsCommentsBeforeValuesAndNamesAndAfterTheRoot)
{
    const std::string content = R"(// leading
{
  // before a member name
  "word_part_replace": /* before a value */ [
    /* before a rule */ ["a", /* before an element */ "b"],
    // after a comma
    ["c", "d"]
  ],
  /* after a comma */ "other": null
} /* after the root */ any text ["here
)";
    // Asked first so that a rejected comment shows its message in the comparison instead of ending
    // the test with an exception.
    EXPECT_EQ(loadFailure(content), "");
    const TempDir dir;
    writeFile(dir / "rules.cfg", content);
    // Loaded a second time because loadFailure reports only the outcome and drops the document.
    const Json::Value rules = loadRuleFile((dir / "rules.cfg").string());
    // Comments between the elements must leave no elements behind, so the count is exactly the two
    // rules.
    EXPECT_EQ(ruleSet(rules, wordRulesKey).size(), 2u);
    // readRule counts from 0, unlike the error messages, which call this one rule 2.
    EXPECT_EQ(readRule(ruleSet(rules, wordRulesKey), 1).pattern, "c");
}

TEST(LoadRuleFile, SameRulesFromCrLfAndLfFiles)
{
    // The line breaks to be converted all lie between tokens. The one in the replacement is the
    // JSON escape, a backslash and an n, so the conversion below leaves the rule's text alone.
    const std::string lf = "{\n \"word_part_replace\": [\n  [\"a\\u00e9\", \"b\\n\", \"regexp\", true]\n ]\n}\n";
    std::string crlf;
    // Puts a CR before each LF; the source has no CR, so none is doubled.
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const TempDir dir;
    writeFile(dir / "lf.cfg", lf);
    writeFile(dir / "crlf.cfg", crlf);
    const Json::Value fromLf = loadRuleFile((dir / "lf.cfg").string());
    const Json::Value fromCrLf = loadRuleFile((dir / "crlf.cfg").string());
    // Compares the documents whole, so a CR that slipped into a value anywhere would show.
    EXPECT_EQ(fromLf, fromCrLf);
    const Rule rule = readRule(ruleSet(fromLf, wordRulesKey), 0);
    EXPECT_EQ(rule.pattern, "a\xC3\xA9");
    EXPECT_EQ(rule.replacement, "b\n");
    EXPECT_EQ(rule.kind, "regexp");
    EXPECT_TRUE(rule.minimal);
}

// The later array replaces the earlier one and is not joined to it: joining would give three rules
// with "a" first, where two are expected with "c" first.
TEST(LoadRuleFile, LaterDuplicateKeyWins)
{
    const TempDir dir;
    writeFile(dir / "rules.cfg",
              R"({"word_part_replace": [["a", "b"]], "word_part_replace": [["c", "d"], ["e"]]})");
    const Json::Value rules = loadRuleFile((dir / "rules.cfg").string());
    EXPECT_EQ(ruleSet(rules, wordRulesKey).size(), 2u);
    EXPECT_EQ(readRule(ruleSet(rules, wordRulesKey), 0).pattern, "c");
}

// One key differs in the case of a letter, the other by a trailing space. Neither is an error when
// loading; the rule set just reads as null.
TEST(LoadRuleFile, KeysMatchExactly)
{
    const TempDir dir;
    writeFile(dir / "rules.cfg", R"({"Word_part_replace": [["a", "b"]], "word_part_replace ": [["a"]]})");
    const Json::Value rules = loadRuleFile((dir / "rules.cfg").string());
    EXPECT_TRUE(ruleSet(rules, wordRulesKey).isNull());
}

// Covers a file that does not exist, a directory and an empty path. The message is the words
// followed directly by the path, with no space between, so for the empty path it ends after
// "read".
TEST(LoadRuleFile, UnreadableFileIsCantReadAndItsPath)
{
    const TempDir dir;
    for (const std::string& path : {(dir / "missing.cfg").string(), dir.path().string(), std::string()}) {
        try {
            loadRuleFile(path);
            // Without this, a path that loaded would pass the test unnoticed, since the comparison
            // stands in the catch block.
            ADD_FAILURE() << "loaded " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "can't read" + path);
        }
    }
}

// The limit has to take effect while reading: with 100000 levels, a reader that calls itself for
// each one could run out of stack before any check on the finished document.
TEST(LoadRuleFile, DeepNestingIsAParseFailureNotACrash)
{
    // The root object and the arrays inside it: 1001 levels fail, 1000 load.
    const auto nested = [](std::size_t arrays) {
        // The object adds one level to the arrays, so nested(999) is exactly 1000 deep and
        // nested(1000) is the first to fail.
        return "{\"other\": " + std::string(arrays, '[') + std::string(arrays, ']') + "}";
    };
    // Unlike the other parse failures, this one carries no line and column.
    const std::string failure = "Failed to parse rules.cfg file\n  Arrays and objects are nested more than 1000 deep.";
    EXPECT_EQ(loadFailure(nested(1000)), failure);
    EXPECT_EQ(loadFailure(nested(100000)), failure);
    EXPECT_EQ(loadFailure(nested(999)), "");
}

// One row of the tables for documents that are valid JSON; an empty failure means that the file
// must load.
struct LayoutCase {
    std::string content;
    std::string failure;
};

class Layout : public testing::TestWithParam<LayoutCase> {};

// The content is added to the failure output because this row type, unlike ParseCase, has no name
// or printer.
TEST_P(Layout, IsCheckedWhenLoading)
{
    EXPECT_EQ(loadFailure(GetParam().content), GetParam().failure) << GetParam().content;
}

// Completes a message that has just said what the element is, so each expected text is the type's
// phrase followed by this.
const std::string ruleShape = ", not an array such as [\"pattern\", \"replacement\", \"regexp\", false]";

// A rule file whose one rule has `pattern` (a JSON string's content) and `kind`.
std::string oneRule(const std::string& pattern, const std::string& kind)
{
    // The tested rule comes second, after a plain one, so that messages must say "rule 2"; this
    // shows that checking goes past the first rule and numbers from 1. The pattern is pasted in
    // unescaped, so a backslash is doubled for JSON and again for C++: "\\\\(" in the source is
    // the expression \( in the rule.
    return R"({"dsl_translation_line_replace": [["x", "y"], [")" + pattern + R"(", "", ")" + kind + R"("]]})";
}

// Gives depth groups inside one another around a single letter: nested("(?:", 2) is (?:(?:a)). The
// opening text must open exactly one group, or the closing parentheses would not match.
std::string nested(const std::string& open, int depth)
{
    return repeat(open, depth) + "a" + repeat(")", depth);
}

const std::string tooDeep = "Wrong rule file rules.cfg: rule 2 of \"dsl_translation_line_replace\" has groups "
                            "nested more than " + std::to_string(maxPatternNesting) + " deep";

// What has no elements passes as an empty rule set or rule: null, a scalar or {} for a set, null,
// {} or [] for a rule. A rule may also have fewer or more than four elements of any type. Refused
// are a root that is neither an object nor null, a set that is an object with members, and a rule
// that is a scalar or an object with members. Unknown keys are not checked, so
// "Word_part_replace": [7] loads.
INSTANTIATE_TEST_SUITE_P(RuleFile, Layout, testing::Values(
    LayoutCase{"{}", ""},
    LayoutCase{"null", ""},
    LayoutCase{R"({"word_part_replace": null, "translation_part_replace": true,
                   "dsl_translation_line_replace": 5})", ""},
    LayoutCase{R"({"word_part_replace": "x", "translation_part_replace": {}})", ""},
    LayoutCase{R"({"word_part_replace": [null, {}, [], ["a"], [1, 2, 3, 4, 5]]})", ""},
    LayoutCase{R"({"unknown": {"a": 1}, "Word_part_replace": [7]})", ""},
    LayoutCase{"[]", "Wrong rule file rules.cfg: the document is an array, not an object of rule sets"},
    LayoutCase{"\"text\"", "Wrong rule file rules.cfg: the document is a string, not an object of rule sets"},
    LayoutCase{"12", "Wrong rule file rules.cfg: the document is a number, not an object of rule sets"},
    LayoutCase{"false", "Wrong rule file rules.cfg: the document is false, not an object of rule sets"},
    LayoutCase{R"({"translation_part_replace": {"a": ["x", "y"]}})",
               "Wrong rule file rules.cfg: \"translation_part_replace\" is an object with members, "
               "not an array of rules"},
    LayoutCase{R"({"word_part_replace": [["a", "b"], 5]})",
               "Wrong rule file rules.cfg: rule 2 of \"word_part_replace\" is a number" + ruleShape},
    LayoutCase{R"({"dsl_translation_line_replace": ["a", "b"]})",
               "Wrong rule file rules.cfg: rule 1 of \"dsl_translation_line_replace\" is a string" + ruleShape},
    LayoutCase{R"({"translation_part_replace": [[], [], true]})",
               "Wrong rule file rules.cfg: rule 3 of \"translation_part_replace\" is true" + ruleShape},
    LayoutCase{R"({"word_part_replace": [{"pattern": "a"}]})",
               "Wrong rule file rules.cfg: rule 1 of \"word_part_replace\" is an object with members" +
                   ruleShape}));

// Common to all the switches, which accept the same three values.
const std::string flagShape = ", not true, false or null";

// Stricter than the fourth element of a rule, where 1 or "true" would count as true: here a number
// or string is refused, even 0, so a mistyped switch is reported instead of being taken as on or
// off.
INSTANTIATE_TEST_SUITE_P(DslCards, Layout, testing::Values(
    LayoutCase{R"({"dsl_cards": true})", ""},
    LayoutCase{R"({"dsl_cards": false, "word_part_replace": [["a", "b"]]})", ""},
    LayoutCase{R"({"dsl_cards": null})", ""},
    LayoutCase{R"({"dsl_cards": "true"})", "Wrong rule file rules.cfg: \"dsl_cards\" is a string" + flagShape},
    LayoutCase{R"({"dsl_cards": 1})", "Wrong rule file rules.cfg: \"dsl_cards\" is a number" + flagShape},
    LayoutCase{R"({"dsl_cards": 0})", "Wrong rule file rules.cfg: \"dsl_cards\" is a number" + flagShape},
    LayoutCase{R"({"dsl_cards": [true]})", "Wrong rule file rules.cfg: \"dsl_cards\" is an array" + flagShape},
    LayoutCase{R"({"dsl_cards": {}})", "Wrong rule file rules.cfg: \"dsl_cards\" is an empty object" + flagShape},
    LayoutCase{R"({"dsl_cards": {"on": true}})",
               "Wrong rule file rules.cfg: \"dsl_cards\" is an object with members" + flagShape}));

// The last row has a correct dsl_cards next to a wrong unicode, so accepting one switch must not
// end the checking of the others.
INSTANTIATE_TEST_SUITE_P(Unicode, Layout, testing::Values(
    LayoutCase{R"({"unicode": true, "word_part_replace": [["a", "b"]]})", ""},
    LayoutCase{R"({"unicode": false})", ""},
    LayoutCase{R"({"unicode": null})", ""},
    LayoutCase{R"({"unicode": "true"})", "Wrong rule file rules.cfg: \"unicode\" is a string" + flagShape},
    LayoutCase{R"({"unicode": 1})", "Wrong rule file rules.cfg: \"unicode\" is a number" + flagShape},
    LayoutCase{R"({"unicode": ["utf-8"]})", "Wrong rule file rules.cfg: \"unicode\" is an array" + flagShape},
    LayoutCase{R"({"unicode": {}})", "Wrong rule file rules.cfg: \"unicode\" is an empty object" + flagShape},
    // Each member is judged on its own.
    LayoutCase{R"({"dsl_cards": true, "unicode": 0})", "Wrong rule file rules.cfg: \"unicode\" is a number" + flagShape}));

// Works on parsed values without the loader's checks, so the reader itself must answer false for a
// null document. Keys in another case or inside a nested object do not count.
TEST(ReadsUnicode, OnlyTrueSwitchesTheUnicodeModeOn)
{
    EXPECT_TRUE(readsUnicode(parseJson(R"({"unicode": true})")));
    for (const char* document : {R"({"unicode": false})", R"({"unicode": null})", "{}", "null",
                                 R"({"Unicode": true, "other": {"unicode": true}, "dsl_cards": true})"})
        EXPECT_FALSE(readsUnicode(parseJson(document))) << document;
}

// The same text is expected whether dsl_cards is missing, false or null.
const std::string variantsNeedCards =
    "Wrong rule file rules.cfg: \"dsl_variants\" is true, which needs \"dsl_cards\": true";

// The dependency holds just for true: false or null loads with dsl_cards off or absent. A value of
// the wrong type gets the type message instead.
INSTANTIATE_TEST_SUITE_P(DslVariants, Layout, testing::Values(
    LayoutCase{R"({"dsl_cards": true, "dsl_variants": true})", ""},
    LayoutCase{R"({"dsl_cards": true, "dsl_variants": false})", ""},
    LayoutCase{R"({"dsl_variants": false})", ""},
    LayoutCase{R"({"dsl_variants": null, "dsl_cards": false})", ""},
    LayoutCase{R"({"dsl_variants": true})", variantsNeedCards},
    LayoutCase{R"({"dsl_variants": true, "dsl_cards": false})", variantsNeedCards},
    LayoutCase{R"({"dsl_variants": true, "dsl_cards": null})", variantsNeedCards},
    LayoutCase{R"({"dsl_cards": true, "dsl_variants": "true"})",
               "Wrong rule file rules.cfg: \"dsl_variants\" is a string" + flagShape},
    LayoutCase{R"({"dsl_cards": true, "dsl_variants": 1})",
               "Wrong rule file rules.cfg: \"dsl_variants\" is a number" + flagShape},
    LayoutCase{R"({"dsl_variants": []})", "Wrong rule file rules.cfg: \"dsl_variants\" is an array" + flagShape}));

// An absent key, an explicit false and a null document all read as off.
TEST(ReadsDslVariants, OnlyTrueSwitchesVariantsOn)
{
    EXPECT_TRUE(readsDslVariants(parseJson(R"({"dsl_cards": true, "dsl_variants": true})")));
    for (const char* document : {R"({"dsl_cards": true, "dsl_variants": false})", R"({"dsl_cards": true})", "null"})
        EXPECT_FALSE(readsDslVariants(parseJson(document))) << document;
}

const std::string mergeNeedsCards =
    "Wrong rule file rules.cfg: \"merge_headwords\" is true, which needs \"dsl_cards\": true";
// The separator has its own wording because it takes a string where the switches take true or
// false.
const std::string separatorShape = ", not a string or null";

// The separator is checked even when merging is off: {"merge_separator": false} fails without any
// merge_headwords. It needs no dsl_cards, though, and an empty string is a valid value.
INSTANTIATE_TEST_SUITE_P(MergeHeadwords, Layout, testing::Values(
    LayoutCase{R"({"dsl_cards": true, "merge_headwords": true, "merge_separator": "; "})", ""},
    LayoutCase{R"({"dsl_cards": true, "merge_headwords": false, "merge_separator": null})", ""},
    LayoutCase{R"({"merge_headwords": null, "merge_separator": ""})", ""},
    LayoutCase{R"({"merge_headwords": true})", mergeNeedsCards},
    LayoutCase{R"({"merge_headwords": true, "dsl_cards": false})", mergeNeedsCards},
    LayoutCase{R"({"dsl_cards": true, "merge_headwords": "true"})",
               "Wrong rule file rules.cfg: \"merge_headwords\" is a string" + flagShape},
    LayoutCase{R"({"dsl_cards": true, "merge_headwords": 1})",
               "Wrong rule file rules.cfg: \"merge_headwords\" is a number" + flagShape},
    LayoutCase{R"({"dsl_cards": true, "merge_headwords": true, "merge_separator": 1})",
               "Wrong rule file rules.cfg: \"merge_separator\" is a number" + separatorShape},
    LayoutCase{R"({"merge_separator": false})", "Wrong rule file rules.cfg: \"merge_separator\" is false" + separatorShape},
    LayoutCase{R"({"merge_separator": [" | "]})",
               "Wrong rule file rules.cfg: \"merge_separator\" is an array" + separatorShape}));

const std::string abbreviationsNeedCards =
    "Wrong rule file rules.cfg: \"dsl_abbreviations\" is true, which needs \"dsl_cards\": true";

// The switch cannot carry settings: an object naming a file is refused by its type, although
// dsl_cards is on.
INSTANTIATE_TEST_SUITE_P(DslAbbreviations, Layout, testing::Values(
    LayoutCase{R"({"dsl_cards": true, "dsl_abbreviations": true})", ""},
    LayoutCase{R"({"dsl_abbreviations": false})", ""},
    LayoutCase{R"({"dsl_abbreviations": null, "dsl_cards": false})", ""},
    LayoutCase{R"({"dsl_abbreviations": true})", abbreviationsNeedCards},
    LayoutCase{R"({"dsl_abbreviations": true, "dsl_cards": false})", abbreviationsNeedCards},
    LayoutCase{R"({"dsl_cards": true, "dsl_abbreviations": "true"})",
               "Wrong rule file rules.cfg: \"dsl_abbreviations\" is a string" + flagShape},
    LayoutCase{R"({"dsl_cards": true, "dsl_abbreviations": 1})",
               "Wrong rule file rules.cfg: \"dsl_abbreviations\" is a number" + flagShape},
    LayoutCase{R"({"dsl_cards": true, "dsl_abbreviations": {"file": "x_abrv.dsl"}})",
               "Wrong rule file rules.cfg: \"dsl_abbreviations\" is an object with members" + flagShape}));

TEST(ReadsDslAbbreviations, OnlyTrueSwitchesThemOn)
{
    EXPECT_TRUE(readsDslAbbreviations(parseJson(R"({"dsl_cards": true, "dsl_abbreviations": true})")));
    for (const char* document : {R"({"dsl_cards": true, "dsl_abbreviations": false})", R"({"dsl_cards": true})", "null"})
        EXPECT_FALSE(readsDslAbbreviations(parseJson(document))) << document;
}

TEST(MergesHeadwords, OnlyTrueMergesAndTheSeparatorDefaultsToABar)
{
    EXPECT_TRUE(mergesHeadwords(parseJson(R"({"dsl_cards": true, "merge_headwords": true})")));
    for (const char* document : {R"({"dsl_cards": true, "merge_headwords": false})", R"({"dsl_cards": true})", "null"})
        EXPECT_FALSE(mergesHeadwords(parseJson(document))) << document;
    EXPECT_EQ(mergeSeparator(parseJson("{}")), " | ");
    EXPECT_EQ(mergeSeparator(parseJson(R"({"merge_separator": null})")), " | ");
    EXPECT_EQ(mergeSeparator(parseJson(R"({"merge_separator": ""})")), "");
    EXPECT_EQ(mergeSeparator(parseJson(R"({"merge_separator": "; \u0000x"})")), "; ");
}

// The nested "dsl_cards": true must not be found, so the lookup is confined to the root object's
// own members.
TEST(ReadsDslCards, OnlyTrueSwitchesCardReadingOn)
{
    EXPECT_TRUE(readsDslCards(parseJson(R"({"dsl_cards": true})")));
    for (const char* document : {R"({"dsl_cards": false})", R"({"dsl_cards": null})", "{}", "null",
                                 R"({"Dsl_cards": true, "other": {"dsl_cards": true}})"})
        EXPECT_FALSE(readsDslCards(parseJson(document))) << document;
}

// Depth is what counts, not the number of groups: three full stacks side by side load, while one
// group around a full stack is one too many. Every kind of group counts alike. The rows with 600
// repeats are well over the limit if the parenthesis opens a group and at depth zero if it does
// not, so they show how the text is read. In [a-](] the class ends at the first "]", which leaves
// "(" to open a group; in [](] that "]" is a member and "(" is one too.
INSTANTIATE_TEST_SUITE_P(NestedGroups, Layout, testing::Values(
    LayoutCase{oneRule(nested("(", maxPatternNesting), "regexp"), ""},
    LayoutCase{oneRule(nested("(?=", maxPatternNesting), "regexp"), ""},
    LayoutCase{oneRule(nested("(", maxPatternNesting + 1), "regexp"), tooDeep},
    LayoutCase{oneRule(nested("(?:", maxPatternNesting + 1), "regexp"), tooDeep},
    LayoutCase{oneRule("(" + nested("(?!", maxPatternNesting) + "|b)", "regexp"), tooDeep},
    // Only regular expressions are compiled.
    LayoutCase{oneRule(nested("(", maxPatternNesting + 1), "plain"), ""},
    LayoutCase{oneRule(nested("(", maxPatternNesting + 1), "Regexp"), ""},
    // Groups that close make room for others; unmatched ")" open none.
    LayoutCase{oneRule(repeat(nested("(", maxPatternNesting), 3), "regexp"), ""},
    LayoutCase{oneRule(repeat(")", 50) + nested("(", maxPatternNesting + 1), "regexp"), tooDeep},
    // A "(" after a backslash or in a class opens no group, but one after an escaped "[" does.
    LayoutCase{oneRule(repeat("\\\\(", 600), "regexp"), ""},
    LayoutCase{oneRule(repeat("[(\\\\]]", 600), "regexp"), ""},
    LayoutCase{oneRule(repeat("[^(]", 600), "regexp"), ""},
    LayoutCase{oneRule(repeat("\\\\[(", 600), "regexp"), tooDeep},
    // The first character of a class belongs to it even when it is "]"; "]" after a range's
    // "-" ends it.
    LayoutCase{oneRule(repeat("[](]", 600), "regexp"), ""},
    LayoutCase{oneRule(repeat("[^](]", 600), "regexp"), ""},
    LayoutCase{oneRule(repeat("[a-](]", 600), "regexp"), tooDeep},
    // "(?" takes the character after it, and a repetition the one after its count.
    LayoutCase{oneRule(repeat("(?(", 600), "regexp"), tooDeep},
    LayoutCase{oneRule(repeat("a{2(", 600), "regexp"), ""}));

// The count includes the syntax itself. For (?:a{1000}){259}, a{1000} is 1000 + 6, the group's own
// four characters make 1010, and 259 times that plus the five of {259} is 261595, which loads.
// With 260 it is 262605, which does not. An open upper end, {1000,}, counts as its lower number,
// and {,1000} as its upper. Twenty nested {2} make over a million from a short text.
const std::string tooLarge = "Wrong rule file rules.cfg: rule 2 of \"dsl_translation_line_replace\" is a regular "
                             "expression of more than " + std::to_string(maxPatternSize) +
                             " characters, a part repeated by {n,m} counting as often as it repeats";

// Separate from the size limit because a short expression can exceed it. In a repeated alternation
// any branch may follow any other, so 1000 words under "+" make about a million links and load,
// while 2000 make about four million and fail.
const std::string tooManyLinks = "Wrong rule file rules.cfg: rule 2 of \"dsl_translation_line_replace\" has repetitions "
                                 "that QRegExp would expand into more than " + std::to_string(maxPatternLinks) +
                                 " links between the states of the expression, more than it prepares in about a second";

// The last rows trace the working memory formula. The (?:...) around 1000 groups counts as one
// more, 1001, and {80} multiplies characters but not groups: 80 x 3004 + 4 = 240324. With \60000
// and twelve x{999} the length is 6 + 12 x 1004 = 12054, and 240003 x 12054 is about 2.9 thousand
// million, too much; a single x{999} gives 1010 characters and about 242 million, which loads.
// \65537 wraps to group 1, so its product stays tiny.
INSTANTIATE_TEST_SUITE_P(LargeExpressions, Layout, testing::Values(
    LayoutCase{oneRule(repeat("a", maxPatternSize), "regexp"), ""},
    LayoutCase{oneRule(repeat("a", maxPatternSize + 1), "regexp"), tooLarge},
    LayoutCase{oneRule(repeat("a", maxPatternSize + 1), ""), ""},
    // An alternation of many words, as rule files hold them.
    LayoutCase{oneRule("\\b(" + repeat("word|", 40000) + "last)\\b", "regexp"), ""},
    // Repetitions count as often as they repeat, also one inside another.
    LayoutCase{oneRule("(?:a{1000}){259}", "regexp"), ""},
    LayoutCase{oneRule("(?:a{1000}){260}", "regexp"), tooLarge},
    LayoutCase{oneRule("(?:a{1000,}){260}", "regexp"), tooLarge},
    LayoutCase{oneRule("(?:a{,1000}){260}", "regexp"), tooLarge},
    LayoutCase{oneRule("[ab](?:x{1000}){1000}", "regexp"), tooLarge},
    LayoutCase{oneRule(repeat("(", 20) + "a" + repeat("){2}", 20), "regexp"), tooLarge},
    // A count past 1024 reads as 1024, which QRegExp never passes.
    LayoutCase{oneRule("(?:a{99999}){250}", "regexp"), ""},
    // A part that may be left out, repeated inside another repetition, makes QRegExp link its
    // states with the square of the outer count.
    LayoutCase{oneRule("(?:a{0,100}){0,100}", "regexp"), ""},
    LayoutCase{oneRule("(?:a{0,100}){0,200}", "regexp"), tooManyLinks},
    LayoutCase{oneRule("(?:a{0,1000}){0,250}", "regexp"), tooManyLinks},
    LayoutCase{oneRule("(?:(?:a{0,30}){0,30}){0,10}", "regexp"), tooManyLinks},
    LayoutCase{oneRule("(?:x|(?:a?){0,100}){40}", "regexp"), tooManyLinks},
    LayoutCase{oneRule("(?:a{100}){200}", "regexp"), ""},
    LayoutCase{oneRule("(" + repeat("w|", 999) + "w)+", "regexp"), ""},
    LayoutCase{oneRule("(" + repeat("w|", 1999) + "w)+", "regexp"), tooManyLinks},
    // Many groups: a match's working memory would overflow.
    LayoutCase{oneRule(repeat("(a)", 4000), "regexp"), ""},
    LayoutCase{oneRule(repeat("(a)", 23169), "regexp"),
               "Wrong rule file rules.cfg: rule 2 of \"dsl_translation_line_replace\" has 23169 groups in a "
               "regular expression of 69507 characters, more than QRegExp can match: (3 + 4 x groups) x "
               "characters may be at most " + std::to_string(maxMatchWorkingMemory)},
    LayoutCase{oneRule("(?:" + repeat("(x)", 1000) + "){80}", "regexp"),
               "Wrong rule file rules.cfg: rule 2 of \"dsl_translation_line_replace\" has 1001 groups in a "
               "regular expression of 240324 characters, more than QRegExp can match: (3 + 4 x groups) x "
               "characters may be at most " + std::to_string(maxMatchWorkingMemory)},
    // QRegExp makes room for as many groups as a back-reference names, reading every digit into
    // 16 bits: "\65537" names group 1.
    LayoutCase{oneRule("\\\\60000" + repeat("x{999}", 12), "regexp"),
               "Wrong rule file rules.cfg: rule 2 of \"dsl_translation_line_replace\" refers to group 60000, for "
               "which QRegExp makes room to capture that many groups, in a regular expression of 12054 characters, "
               "more than QRegExp can match: (3 + 4 x groups) x characters may be at most " +
                   std::to_string(maxMatchWorkingMemory)},
    LayoutCase{oneRule("\\\\60000" + repeat("x{999}", 1), "regexp"), ""},
    LayoutCase{oneRule("(a)\\\\65537" + repeat("x{999}", 12), "regexp"), ""}));

// A JSON value, the string it must give as pattern, replacement or kind, and the truth it must
// give as the minimal flag.
struct ElementCase {
    const char* json;
    std::string text;
    bool truth;
};

class Element : public testing::TestWithParam<ElementCase> {};

// Each element reads by its JSON type, the same in every position of a rule.
TEST_P(Element, ReadsByItsJsonType)
{
    const ElementCase& c = GetParam();
    const std::string value = c.json;
    // Puts the value in all four positions of one rule, so a single read tests the three texts and
    // the flag.
    const Json::Value rules =
        parseJson("[[" + value + ", " + value + ", " + value + ", " + value + "]]");
    const Rule rule = readRule(rules, 0);
    EXPECT_EQ(rule.pattern, c.text);
    EXPECT_EQ(rule.replacement, c.text);
    EXPECT_EQ(rule.kind, c.text);
    EXPECT_EQ(rule.minimal, c.truth);
}

INSTANTIATE_TEST_SUITE_P(Rule, Element, testing::Values(
    ElementCase{"null", "", false},
    ElementCase{"false", "false", false},
    ElementCase{"true", "true", true},
    ElementCase{"0", "", false},
    ElementCase{"0.0", "", false},
    ElementCase{"-0.0", "", false},
    ElementCase{"5", "", true},
    ElementCase{"-1", "", true},
    ElementCase{"18446744073709551615", "", true},
    ElementCase{"0.001", "", true},
    ElementCase{"\"\"", "", false},
    ElementCase{"\"false\"", "false", true},
    ElementCase{"\"a\\u0000b\"", "a", true},
    ElementCase{"\"\\u0000b\"", "", false},
    ElementCase{"\"\\u00e9\\t\"", "\xC3\xA9\t", true},
    ElementCase{"[]", "", false},
    ElementCase{"[0]", "", true},
    ElementCase{"{}", "", false},
    ElementCase{"{\"a\": 0}", "", true}));

// A rule that is short, empty or absent reads as empty strings and false rather than failing,
// which is why the loader can let such rules pass.
TEST(ReadRule, MissingElementsAndShapesWithoutElementsReadEmpty)
{
    const Json::Value rules = parseJson(R"([["a", "b"], [], null, {}, ["p", "r", "regexp", true, "x"]])");
    const Rule two = readRule(rules, 0);
    EXPECT_EQ(two.pattern, "a");
    EXPECT_EQ(two.replacement, "b");
    EXPECT_EQ(two.kind, "");
    EXPECT_FALSE(two.minimal);
    // Indexes 1 to 3 are the [], null and {} in the document; 99 lies past its end and must read
    // the same way.
    for (Json::ArrayIndex i : {1u, 2u, 3u, 99u}) {
        const Rule empty = readRule(rules, i);
        EXPECT_EQ(empty.pattern, "");
        EXPECT_EQ(empty.replacement, "");
        EXPECT_EQ(empty.kind, "");
        EXPECT_FALSE(empty.minimal);
    }
    // The fifth element, "x", is ignored and does not disturb the four before it.
    const Rule five = readRule(rules, 4);
    EXPECT_EQ(five.kind, "regexp");
    EXPECT_TRUE(five.minimal);
}

// In JsonCpp, the non-const operator[] adds null elements when an index is missing. The reads of a
// one-element rule, a null and index 7 of a two-element array are where such growth would show.
TEST(ReadRule, ReadingDoesNotChangeTheDocument)
{
    const Json::Value rules = parseJson(R"([["a"], null])");
    // A JsonCpp value copies deeply, so this stays as it was whatever happens to the original.
    const Json::Value before = rules;
    readRule(rules, 0);
    readRule(rules, 1);
    readRule(rules, 7);
    EXPECT_EQ(rules, before);
}

} // namespace

namespace {

// Parsing bytes in memory is loading a file: the same document, the same messages.
TEST(ParseRuleFile, ReadsBytesAsLoadRuleFileReadsTheFile)
{
    const Json::Value document = parseRuleFile("// rules\n{\"word_part_replace\": [[\"a\", \"b\"]]}", "x.cfg");
    EXPECT_EQ(readRule(ruleSet(document, wordRulesKey), 0).replacement, "b");
    // One content for each stage that can refuse: an empty text, a wrong layout, a comment in
    // place of a comma, and nesting past the limit, here with brackets that are never closed.
    for (const std::string& content :
         {std::string(), std::string("{\"word_part_replace\": [5]}"), std::string("[1 /*x*/ 2]"),
          std::string("{\"x\": ") + std::string(2000, '[')}) {
        try {
            // The name must be "rules.cfg", because loadFailure puts exactly that in place of the
            // temporary path before the two messages are compared.
            parseRuleFile(content, "rules.cfg");
            ADD_FAILURE() << "parsed " << content;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), loadFailure(content));
        }
    }
}

} // namespace
