/*
 * Checks the rule tool's try and diff commands, its JSON output and what check says about the
 * encoding of a source. Most tests write files into a TempDir, run the tool there and compare
 * status and output, with linesOf and jsonLines splitting that output for closer checks. For diff,
 * the expected lines are not written down but worked out by entryLines, which calls the
 * converter's own functions, so the tool is measured against a real conversion. Tables of cases
 * drive the try and encoding tests.
 */
#include "convert/convert.h"
#include "rules/rulefile.h"
#include "support.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The two paths below are built from this one during static initialisation, which follows the
// order of definition, so it has to come first.
const std::string sourceDir = TARVOLEX_SOURCE_DIR;
const std::string sample = sourceDir + "/examples/sample.dsl";
const std::string preset = sourceDir + "/examples/tarvolex.cfg";

// The line feed is dropped and a CR before it is kept. A final line feed does not add an empty
// last line, and empty text gives an empty list.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each line of the output parsed as a JSON object.
std::vector<Json::Value> jsonLines(const std::string& out)
{
    std::vector<Json::Value> objects;
    for (const std::string& line : linesOf(out)) {
        Json::Value object;
        Json::Reader reader;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
        // only in functions that return void. A line that does not parse is reported, and the loop
        // goes on.
        EXPECT_TRUE(reader.parse(line, object, false)) << line << "\n" << reader.getFormattedErrorMessages();
        EXPECT_TRUE(object.isObject()) << line;
        objects.push_back(object);
    }
    return objects;
}

// One call of try, with the arguments that follow the command's name and the whole output
// expected.
struct TryCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
};

// Makes GoogleTest print the case's name on a failure instead of the bytes of the struct; it is
// found through the namespace of its argument.
void PrintTo(const TryCase& c, std::ostream* os)
{
    *os << c.name;
}

class TryRule : public testing::TestWithParam<TryCase> {};

TEST_P(TryRule, MarksEachMatchAndGivesTheResult)
{
    const TempDir dir;
    // The command has to come first. The case's arguments follow as they are, so a case may put
    // its options before the pattern or after the text.
    std::vector<std::string> args = {"try"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ToolRun run = runRulesTool(args, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, GetParam().out);
}

// In EmptyMatches, a* matches emptily before "b", then takes "aa", then matches emptily before "c"
// and at the end: 4 matches and "-b--c-". In SearchesOfTheRewrittenText, "a" has already become
// "<a>" when "b" is reached, so "b" follows ">" and stands at a word boundary it did not have in
// "ab". The literal "\xC3\xA4" "b" is split because "b" is a hexadecimal digit and would otherwise
// join the escape.
INSTANTIATE_TEST_SUITE_P(
    Rules, TryRule,
    testing::Values(
        TryCase{"PlainText", {"[m1]", "", "x [m1]y[m1]"}, "text:    x [m1]y[m1]\nmatches: x [-[m1]-]y[-[m1]-]\nresult:  x y\n2 matches\n"},
        // The class of a tag takes its letters one by one.
        TryCase{"TagAsClass", {"[m1]", "", "mamma [ex]1[/ex]", "--regexp"},
                "text:    mamma [ex]1[/ex]\nmatches: [-m-]a[-m-][-m-]a [ex][-1-][/ex]\nresult:  aa [ex][/ex]\n4 matches\n"},
        TryCase{"BackReference", {"--regexp", "<<([^<>]*)>>", "\\1", "see <<cat>>"},
                "text:    see <<cat>>\nmatches: see [-<<cat>>-]{+cat+}\nresult:  see cat\n1 match\n"},
        TryCase{"Minimal", {"\\[b\\].*\\[/b\\]", "B", "[b]x[/b] [b]y[/b]", "--regexp", "--minimal"},
                "text:    [b]x[/b] [b]y[/b]\nmatches: [-[b]x[/b]-]{+B+} [-[b]y[/b]-]{+B+}\nresult:  B B\n2 matches\n"},
        TryCase{"LettersInTheUnicodeMode", {".", "_", "\xC3\xA4" "b", "--regexp", "--unicode"},
                "text:    \xC3\xA4" "b\nmatches: [-\xC3\xA4-]{+_+}[-b-]{+_+}\nresult:  __\n2 matches\n"},
        TryCase{"BytesInTheByteModel", {".", "_", "\xC3\xA4", "--regexp"},
                "text:    \xC3\xA4\nmatches: [-\xC3-]{+_+}[-\xA4-]{+_+}\nresult:  __\n2 matches\n"},
        TryCase{"NoMatch", {"x", "y", "abc"}, "text:    abc\nmatches: abc\nresult:  abc\n0 matches\n"},
        TryCase{"EmptyMatches", {"a*", "-", "baac", "--regexp"},
                "text:    baac\nmatches: {+-+}b[-aa-]{+-+}{+-+}c{+-+}\nresult:  -b--c-\n4 matches\n"},
        // Where a search sees the text that the rule has already rewritten, the changes are
        // marked instead of the matches, so that what is shown is what the rule did.
        TryCase{"SearchesOfTheRewrittenText", {"\\b(\\w)", "<\\1>", "ab", "--regexp"},
                "text:    ab\nchanges: {+<+}a{+><+}b{+>+}\nresult:  <a><b>\n"}),
    [](const testing::TestParamInfo<TryCase>& param) { return std::string(param.param.name); });

// The table's instances are registered under Rules/TryRule, so this plain test can share the name
// without sharing their fixture.
TEST(TryRule, RefusesAnInvalidExpressionWithItsHint)
{
    const TempDir dir;
    // QRegExp knows "*" and "?" but not the two together, so the pattern is refused before any
    // text is searched, and the hint points to the minimal flag instead.
    const ToolRun run = runRulesTool({"try", "a.*?b", "", "axb", "--regexp"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "The regular expression is not valid (bad repetition syntax); hint: QRegExp has no lazy "
                       "quantifier such as \"*?\": write it without the \"?\" and set the rule's minimal flag, its "
                       "fourth element, to true\n");
}

// The entry lines that the converter writes from `source` with `rules`, without their CR LF.
std::vector<std::string> entryLines(const std::string& rules, const std::string& source)
{
    std::string bytes = readFile(source);
    // As the input stage steps over it.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    // The conversion runs in memory through string streams, without starting a program, so its
    // result does not depend on the tool that the tests compare it with.
    std::istringstream input(bytes);
    std::ostringstream output;
    convertEntries(input, output, parseRuleFile(readFile(rules), rules), {1, std::size_t(1) << 20});
    std::vector<std::string> lines = linesOf(output.str());
    // linesOf has already taken off the LF, so the last character left is the CR. This relies on
    // the converter ending each line with CR LF; pop_back must not be called on an empty string.
    for (std::string& line : lines)
        line.pop_back();
    return lines;
}

TEST(DiffRules, ListsExactlyTheEntryLinesThatAChangedRuleChanges)
{
    const TempDir dir;
    std::string rules = readFile(preset);
    // The body lines' rule for a cross-reference <<word>> now writes "=word".
    const std::string rule = R"(["<<([^<>]*)>>", "\\1", "regexp", false])";
    // Guards the replace below, which would throw if the preset no longer held this rule in
    // exactly this spelling. rfind takes the last place where the text occurs.
    ASSERT_NE(rules.rfind(rule), std::string::npos);
    rules.replace(rules.rfind(rule), rule.size(), R"(["<<([^<>]*)>>", "=\\1", "regexp", false])");
    writeFile(dir / "changed.cfg", rules);

    const std::vector<std::string> before = entryLines(preset, sample);
    const std::vector<std::string> after = entryLines((dir / "changed.cfg").string(), sample);
    // The lines are paired by index from here on, which makes sense only while the changed rule
    // neither adds nor drops an entry line.
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::string> removed;
    std::vector<std::string> added;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            removed.push_back("-" + before[i]);
            added.push_back("+" + after[i]);
        }
    }
    // colour, bridge, dog and to learn.
    ASSERT_EQ(removed.size(), 4u);

    const ToolRun run = runRulesTool({"diff", preset, "changed.cfg", sample}, dir.path());
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> out = linesOf(run.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "--- " + preset);
    EXPECT_EQ(out[1], "+++ changed.cfg");
    std::vector<std::string> shownRemoved;
    std::vector<std::string> shownAdded;
    // Begins after the two headings, which start with "-" and "+" themselves and would be taken
    // for entry lines, and leaves out the summary at the end.
    for (std::size_t i = 2; i + 1 < out.size(); ++i) {
        if (out[i][0] == '-')
            shownRemoved.push_back(out[i]);
        else if (out[i][0] == '+')
            shownAdded.push_back(out[i]);
        else
            EXPECT_EQ(out[i].rfind("@@ -", 0), 0u) << out[i];
    }
    // Removed and added lines are compared as two separate lists, so their order matters but the
    // way they are grouped under "@@" headings does not.
    EXPECT_EQ(shownRemoved, removed);
    EXPECT_EQ(shownAdded, added);
    EXPECT_EQ(out.back(), std::to_string(removed.size()) + " of " + std::to_string(before.size()) +
                              " entry lines differ");
}

TEST(DiffRules, IsStatusZeroWhenNoLineDiffers)
{
    const TempDir dir;
    const ToolRun run = runRulesTool({"diff", preset, preset, sample}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Without a difference the two file headings are left out too, and the summary is the whole
    // output.
    EXPECT_EQ(run.out, "0 of 46 entry lines differ\n");
}

// A card that gives two entry lines with one rule file and one with the other: the lines after
// it are paired again.
TEST(DiffRules, FindsTheLinesAgainAfterOnesThatOnlyOneSideHas)
{
    const TempDir dir;
    writeFile(dir / "a.cfg", R"({"dsl_cards": true})");
    // With dsl_variants the headword b(c) gives the two entries "bc" and "b", so this file yields
    // 4 entry lines where a.cfg yields 3.
    writeFile(dir / "b.cfg", R"({"dsl_cards": true, "dsl_variants": true})");
    writeFile(dir / "v.dsl", "a\n\tx\nb(c)\n\ty\nd\n\tz\n");
    ToolRun run = runRulesTool({"diff", "a.cfg", "b.cfg", "v.dsl"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "--- a.cfg\n+++ b.cfg\n@@ -2 +2,2 @@ b(c)\n-b(c)  \\ty\n+bc  \\ty\n+b  \\ty\n"
                       "2 of 4 entry lines differ\n");
    run = runRulesTool({"diff", "a.cfg", "b.cfg", "v.dsl", "--format=json"}, dir.path());
    EXPECT_EQ(run.status, 1);
    const std::vector<Json::Value> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u) << run.out;
    EXPECT_EQ(objects[0]["file"], "v.dsl");
    // Counts entry lines, like the "-2" of the text form: b(c) gives the second entry, although it
    // stands on the third line of v.dsl.
    EXPECT_EQ(objects[0]["line"], 2);
    EXPECT_EQ(objects[0]["headword"], "b(c)");
    EXPECT_EQ(objects[0]["code"], "entry-lines-differ");
    EXPECT_EQ(objects[0]["removed"].size(), 1u);
    // The JSON form holds a real tab, where the text form above prints a visible \t.
    EXPECT_EQ(objects[0]["added"][1], "b  \ty");
}

TEST(RulesToolJson, GivesAnObjectForEachFindingWithItsPlace)
{
    const TempDir dir;
    // Three faults in the order of their places: a member spelled with a capital, a rule that
    // looks like an expression but has no kind, and a replacement that asks for group 2 of a
    // pattern with one group.
    writeFile(dir / "rules.cfg", "{\n  \"Unicode\": true,\n  \"dsl_translation_line_replace\": [\n"
                                 "    [\"\\\\s+\", \" \"],\n    [\"(a)\", \"\\\\2\", \"regexp\"]\n  ]\n}\n");
    const ToolRun run = runRulesTool({"check", "--format=json", "rules.cfg"}, dir.path());
    EXPECT_EQ(run.status, 1);
    const std::vector<Json::Value> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 3u) << run.out;
    for (const Json::Value& object : objects) {
        // isMember is also true for a null value, so the loop asks that each key be present even
        // where a finding has nothing to put in it.
        for (const char* key : {"file", "line", "column", "rule_set", "rule", "severity", "code", "message", "hint"})
            EXPECT_TRUE(object.isMember(key)) << key << " in " << object.toStyledString();
        EXPECT_EQ(object["file"], "rules.cfg");
    }
    EXPECT_EQ(objects[0]["line"], 2);
    // Points at the value and not at the name: after two spaces, the nine characters of "Unicode"
    // with its quotes, a colon and a space, "true" starts at column 14.
    EXPECT_EQ(objects[0]["column"], 14);
    // The finding concerns a member of the file and belongs to no rule set, so the key is there
    // with null.
    EXPECT_TRUE(objects[0]["rule_set"].isNull());
    EXPECT_EQ(objects[0]["severity"], "error");
    EXPECT_EQ(objects[0]["code"], "unknown-member");
    EXPECT_EQ(objects[1]["line"], 4);
    EXPECT_EQ(objects[1]["column"], 5);
    EXPECT_EQ(objects[1]["rule_set"], lineRulesKey);
    // Rules are counted from 1 within their set, in JSON as in the text form.
    EXPECT_EQ(objects[1]["rule"], 1);
    EXPECT_EQ(objects[1]["severity"], "warning");
    EXPECT_EQ(objects[1]["hint"], "add \"regexp\" as the rule's third element");
    EXPECT_EQ(objects[2]["code"], "missing-group");
    EXPECT_EQ(objects[2]["rule"], 2);
}

TEST(RulesToolJson, GivesAnObjectForEachFailingExample)
{
    const TempDir dir;
    // The first example lacks the tab that the converter writes before a body line and fails; the
    // second has it and passes, so it gives no object.
    writeFile(dir / "rules.cfg", "{\"examples\": [\n  {\"source\": \"a\\n\\tb\\n\", \"expected\": \"a  c\\n\"},\n"
                                 "  {\"source\": \"a\\n\\tb\\n\", \"expected\": \"a  \\tb\\n\"}\n]}\n");
    ToolRun run = runRulesTool({"test", "rules.cfg", "--format=json"}, dir.path());
    EXPECT_EQ(run.status, 1);
    const std::vector<Json::Value> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u) << run.out;
    EXPECT_EQ(objects[0]["line"], 2);
    EXPECT_EQ(objects[0]["column"], 3);
    EXPECT_EQ(objects[0]["code"], "example-differs");
    EXPECT_EQ(objects[0]["expected"], "a  c\n");
    // Ends in a bare LF, like the expected text beside it, although the converter itself ends its
    // lines with CR LF.
    EXPECT_EQ(objects[0]["written"], "a  \tb\n");
    run = runRulesTool({"test", preset, "--format=json"}, dir.path());
    EXPECT_EQ(run.status, 0);
    // When no example fails, the JSON form prints nothing at all, not even the count that the text
    // form gives.
    EXPECT_EQ(run.out, "");
}

// A rule file, a source in some encoding, and the status and full output of check for the two
// together.
struct SourceCase {
    const char* name;
    std::string rules;
    std::string source;
    int status;
    std::string out;
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckSource : public testing::TestWithParam<SourceCase> {};

// The first line of the output tells how the source was read and is no finding, so it appears with
// status 0 as well.
TEST_P(CheckSource, NamesItsEncodingAndWarnsWhereTheRulesMisreadIt)
{
    const TempDir dir;
    writeFile(dir / "rules.cfg", GetParam().rules);
    writeFile(dir / "source.dsl", GetParam().source);
    const ToolRun run = runRulesTool({"check", "rules.cfg", "source.dsl"}, dir.path());
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, GetParam().out);
}

// The bytes after the header are not valid UTF-8: E4 opens a sequence of three bytes, but EE
// cannot continue one. The header is what tells the tool which code page to use.
const std::string cyrillic = "#SOURCE_CODE_PAGE \"Cyrillic\"\n\xE4\xEE\xEC\n\t\xE4\xEE\xEC\n";
const std::string brokenUtf8 = "a\n\tok\nb\n\tnot \xFF\n\tnot \xFE\n";

// The same code page source is clear in the Unicode mode and a warning in the byte model, while
// the broken UTF-8 is a warning in both, with a different hint. The UTF-16 source passes even in
// the byte model, because it is decoded to UTF-8 first.
INSTANTIATE_TEST_SUITE_P(
    Encodings, CheckSource,
    testing::Values(
        SourceCase{"Utf8InTheUnicodeMode", R"({"unicode": true})", "caf\xC3\xA9\n\tx\n", 0,
                   "source.dsl: read as UTF-8, the rules seeing its letters (the Unicode mode)\n"
                   "rules.cfg: no findings\n"},
        SourceCase{"CodePageInTheUnicodeMode", R"({"unicode": true})", cyrillic, 0,
                   "source.dsl: read as windows-1251, as its header names, the rules seeing its letters (the "
                   "Unicode mode)\nrules.cfg: no findings\n"},
        SourceCase{"CodePageInTheByteModel", "{}", cyrillic, 1,
                   "source.dsl: read one character a byte (the byte model); its text is windows-1251, as its "
                   "header names\nsource.dsl:1:1: warning: the source is in windows-1251, but without \"unicode\": "
                   "true the rules see its bytes, so a rule's letters beyond ASCII, written in UTF-8, never match "
                   "its letters, and the output stays in that code page; hint: add \"unicode\": true to the rule "
                   "file\n1 finding (1 warning)\n"},
        SourceCase{"BrokenUtf8InTheUnicodeMode", R"({"unicode": true})", brokenUtf8, 1,
                   "source.dsl: read as UTF-8 but for 2 lines, the rules seeing its letters (the Unicode mode)\n"
                   "source.dsl:4:1: warning: 2 lines hold bytes that are not UTF-8 (the first is line 4); the "
                   "Unicode mode keeps each such byte as it is, and no letter of a rule matches it; hint: convert "
                   "the source to UTF-8, or name its code page in its header, as #SOURCE_CODE_PAGE \"Cyrillic\"\n"
                   "1 finding (1 warning)\n"},
        SourceCase{"BrokenUtf8InTheByteModel", "{}", brokenUtf8, 1,
                   "source.dsl: read one character a byte (the byte model); its text is UTF-8 but for 2 lines\n"
                   "source.dsl:4:1: warning: 2 lines hold bytes that are not UTF-8 (the first is line 4), and "
                   "without \"unicode\": true the rules judge them as Latin-1 characters; hint: convert the source "
                   "to UTF-8, or name its code page in its header and add \"unicode\": true to the rule file\n"
                   "1 finding (1 warning)\n"},
        SourceCase{"Utf16", "{}", "\xFF\xFE" + utf16Bytes("a\n\t\xC3\xA9\n"), 0,
                   "source.dsl: read one character a byte (the byte model); its text is UTF-16, decoded to UTF-8\n"
                   "rules.cfg: no findings\n"}),
    [](const testing::TestParamInfo<SourceCase>& param) { return std::string(param.param.name); });

// A plain rule that never matches and reads as a regular expression was most likely meant as one.
TEST(CheckSource, WarnsOfAPlainRuleThatNeverMatchedButReadsAsAnExpression)
{
    const TempDir dir;
    // Both rules are plain text and neither occurs literally in the source, although the first
    // would match "Katze" as an expression. It gets a warning and so status 1, while "[i]" gets
    // the milder note.
    writeFile(dir / "rules.cfg", "{\"dsl_translation_line_replace\": [\n  [\"(Katze|Hund)\", \"pet\"],\n"
                                 "  [\"[i]\", \"\"]\n]}\n");
    writeFile(dir / "source.dsl", "cat\n\tKatze\n");
    ToolRun run = runRulesTool({"check", "rules.cfg", "source.dsl"}, dir.path());
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> out = linesOf(run.out);
    ASSERT_EQ(out.size(), 4u) << run.out;
    // The beginning and the hint are checked separately, which leaves the wording between them
    // free to change.
    EXPECT_EQ(out[1].rfind("rules.cfg:2:3: warning: rule 1 of \"dsl_translation_line_replace\": the rule has no kind", 0),
              0u)
        << out[1];
    EXPECT_NE(out[1].find("; hint: add \"regexp\""), std::string::npos) << out[1];
    EXPECT_EQ(out[2], "rules.cfg:3:3: note: rule 2 of \"dsl_translation_line_replace\": never matched converting "
                      "source.dsl");
    EXPECT_EQ(out[3], "2 findings (1 warning, 1 note)");
}

} // namespace
