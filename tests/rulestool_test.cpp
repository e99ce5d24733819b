/*
 * Runs the rule tool's check, trace, profile and test commands, and the converter for deeply
 * nested rule files, and compares exit status and printed text. A typical test makes a TempDir,
 * writes small rule and source files into it, runs the program with that directory and inspects
 * the ToolRun it gets back. Status 0 stands for a clear result, 1 for a finding or a failure and 2
 * for wrong usage. Two tests call markedChanges, or parseRuleFile and readExamples, directly
 * instead. Much of the output is compared byte for byte, so rewording a message means changing the
 * expected text here too.
 */
#include "rules/examples.h"
#include "rules/rulefile.h"
#include "rulestool/display.h"
#include "support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

// Must stay above the two paths built from it: objects at namespace scope in one file are
// initialised in the order of their definitions, so a later sourceDir would still be unconstructed
// when they read it.
const std::string sourceDir = TARVOLEX_SOURCE_DIR;
const std::string sample = sourceDir + "/examples/sample.dsl";
const std::string preset = sourceDir + "/examples/tarvolex.cfg";

// Compared as one block, line breaks included. A new command or option in the tool's usage has to
// be added here at the same position, or the help test and the whole usage suite fail.
const std::string usage = "usage:\n"
                          "tarvolex-rules check RULES [SOURCE] [--strict] [--format=json]\n"
                          "tarvolex-rules trace RULES SOURCE HEADWORD...\n"
                          "tarvolex-rules profile RULES SOURCE\n"
                          "tarvolex-rules test RULES [--format=json]\n"
                          "tarvolex-rules try PATTERN REPLACEMENT TEXT [--regexp] [--minimal] [--unicode]\n"
                          "tarvolex-rules diff RULES_A RULES_B SOURCE [--format=json]\n"
                          "tarvolex-rules --help\n";

// One wrong command line and the complete output expected for it.
struct UsageCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold nothing
    // but letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // The arguments after the program's name; an empty list stands for a call without a command.
    std::vector<std::string> args;
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UsageCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class RulesToolUsage : public testing::TestWithParam<UsageCase> {};

// Wrong usage is reported on standard output, with the reason first and the usage after it, and
// standard error stays empty.
TEST_P(RulesToolUsage, IsStatusTwoWithTheUsage)
{
    const TempDir dir;
    const ToolRun run = runRulesTool(GetParam().args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
}

// The lambda names each instance after its case, such as
// Errors/RulesToolUsage.IsStatusTwoWithTheUsage/NoCommand. An option does not count as a missing
// parameter: "try a b --regexp" still lacks its text. An option that a command does not take, such
// as --strict with test, is answered with the count message, while a bad format value is named
// without its "--format=" prefix.
INSTANTIATE_TEST_SUITE_P(
    Errors, RulesToolUsage,
    testing::Values(UsageCase{"NoCommand", {}, "Wrong param count\n" + usage},
                    UsageCase{"UnknownCommand", {"lint", "rules.cfg"}, "Unknown command lint\n" + usage},
                    UsageCase{"CheckWithTooMany", {"check", "a", "b", "c"}, "Wrong param count\n" + usage},
                    UsageCase{"TraceWithoutHeadword", {"trace", "a", "b"}, "Wrong param count\n" + usage},
                    UsageCase{"ProfileWithoutSource", {"profile", "a"}, "Wrong param count\n" + usage},
                    UsageCase{"TestWithASource", {"test", "a", "b"}, "Wrong param count\n" + usage},
                    UsageCase{"StrictOnTest", {"test", "a", "--strict"}, "Wrong param count\n" + usage},
                    UsageCase{"UnknownFormat", {"check", "a", "--format=xml"}, "Unknown format xml\n" + usage},
                    UsageCase{"TryWithoutText", {"try", "a", "b", "--regexp"}, "Wrong param count\n" + usage},
                    UsageCase{"DiffWithoutSource", {"diff", "a", "b"}, "Wrong param count\n" + usage}),
    [](const testing::TestParamInfo<UsageCase>& param) { return std::string(param.param.name); });

TEST(RulesTool, HelpIsStatusZero)
{
    const TempDir dir;
    const ToolRun run = runRulesTool({"--help"}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Searched for rather than compared whole, so the help may print more around the usage; the
    // output is streamed in to be seen on a failure.
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
}

TEST(RulesTool, RuleFileThatDoesNotLoadGivesTheConvertersMessage)
{
    const TempDir dir;
    // The comma after the only rule makes the parser expect another value. The "]" it meets
    // instead is character 35 of the line, which is the column in the message below.
    writeFile(dir / "broken.cfg", "{\"word_part_replace\": [[\"a\", \"b\"],]}");
    for (const char* command : {"check", "test"}) {
        ToolRun run = runRulesTool({command, "missing.cfg"}, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "can't readmissing.cfg\n");
        run = runRulesTool({command, "broken.cfg"}, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "Failed to parse broken.cfg file\n* Line 1, Column 35\n"
                           "  Syntax error: value, object or array expected.\n");
    }
    // Here the rule file loads and the source is what cannot be read, which gives the same status
    // and the same form of message.
    const ToolRun run = runRulesTool({"profile", preset, "missing.dsl"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "can't readmissing.dsl\n");
}

TEST(RulesTool, CheckIsStatusOneOnAFindingAndZeroWhenClear)
{
    const TempDir dir;
    // The rule stands alone on the third line from its first character, hence 3:1 in the finding.
    // "regex" is a near miss of the kind "regexp", and a warning is enough for status 1 without
    // --strict.
    writeFile(dir / "rules.cfg", "{\n\"word_part_replace\": [\n[\"a\", \"b\", \"regex\"]\n]\n}\n");
    ToolRun run = runRulesTool({"check", "rules.cfg"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "rules.cfg:3:1: warning: rule 1 of \"word_part_replace\": the kind \"regex\" is not \"regexp\", "
                       "so the rule is plain text; hint: write \"regexp\"\n1 finding (1 warning)\n");
    // The path is repeated in the output just as it was given on the command line, so the expected
    // text starts with the same string.
    run = runRulesTool({"check", preset}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, preset + ": no findings\n");
}

// A small stack, which the converter runs under, holds a rule file nested as deep as the JSON
// reader allows and the validation of a pattern nested as deep as the converter allows, in
// either program.
TEST(RulesTool, DeepRuleFilesUnderASmallStack)
{
    const TempDir dir;
    // The enclosing object counts as a level: 999 arrays and the object make exactly the 1000
    // levels allowed. The next file has 1001 arrays and so 1002 levels, which is past the limit.
    writeFile(dir / "deep.cfg", "{\"_x\": " + std::string(999, '[') + std::string(999, ']') + "}");
    writeFile(dir / "deeper.cfg", "{\"_x\": " + std::string(1001, '[') + std::string(1001, ']') + "}");
    // Builds 500 lookaheads inside one another around a single "a", as in (?=(?=a)) for two. The
    // 500 closing brackets must match the loop's count, or the pattern would be invalid instead of
    // deep.
    std::string lookaheads;
    for (int i = 0; i < 500; ++i)
        lookaheads += "(?=";
    lookaheads += "a" + std::string(500, ')');
    writeFile(dir / "lookaheads.cfg", "{\"dsl_translation_line_replace\": [[\"" + lookaheads + "\", \"\", \"regexp\"]]}");
    writeFile(dir / "a.dsl", "a\n\tb\n");
    const std::string tooDeep = "Failed to parse deeper.cfg file\n  Arrays and objects are nested more than 1000 deep.\n";
    // The two sizes are 32768 and 262144. The stack size is streamed into the status checks,
    // because the same commands run once for each and a failure would not otherwise tell which one
    // it was.
    for (const std::size_t stack : {std::size_t(32) << 10, std::size_t(256) << 10}) {
        const ToolLimits limits{0, stack, true, true};
        ToolRun run = runRulesTool({"check", "deep.cfg"}, dir.path(), limits);
        EXPECT_EQ(run.status, 0) << stack << run.out;
        run = runRulesTool({"check", "lookaheads.cfg"}, dir.path(), limits);
        EXPECT_EQ(run.status, 0) << stack << run.out;
        EXPECT_EQ(run.out, "lookaheads.cfg: no findings\n");
        // A file that is too deep has to end in a message, the same one from the rule tool here
        // and from the converter below.
        run = runRulesTool({"test", "deeper.cfg"}, dir.path(), limits);
        EXPECT_EQ(run.out, tooDeep);
        for (const char* rules : {"deep.cfg", "lookaheads.cfg"}) {
            // The converter gets the same two files that check accepted, so both programs are held
            // to the same depth.
            run = runTool({"a.dsl", "a.txt", rules}, dir.path(), "/dev/null", limits);
            EXPECT_EQ(run.status, 0) << rules << ' ' << stack << run.out;
        }
        run = runTool({"a.dsl", "a.txt", "deeper.cfg"}, dir.path(), "/dev/null", limits);
        EXPECT_EQ(run.out, tooDeep);
    }
}

TEST(RulesTool, CheckWithASourceNotesTheRulesThatNeverMatched)
{
    const TempDir dir;
    // "Haus" occurs in the body line and "Zebra" nowhere, so the second rule alone is noted. It
    // begins after two spaces on the fourth line, hence 4:3.
    writeFile(dir / "rules.cfg", "{\n\"dsl_translation_line_replace\": [\n[\"Haus\", \"house\"],\n"
                                 "  [\"Zebra\", \"zebra\"]\n]\n}\n");
    writeFile(dir / "source.dsl", "house\n\tHaus\n");
    const std::string notes = "source.dsl: read one character a byte (the byte model); its text is UTF-8\n"
                              "rules.cfg:4:3: note: rule 2 of \"dsl_translation_line_replace\": never matched "
                              "converting source.dsl\n1 finding (1 note)\n";
    ToolRun run = runRulesTool({"check", "rules.cfg", "source.dsl"}, dir.path());
    // A note leaves the status at 0. With --strict below, the text is the same and the status
    // becomes 1; that call also puts the option before the file names.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, notes);
    run = runRulesTool({"check", "--strict", "rules.cfg", "source.dsl"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, notes);
}

// A line of the source that stops the conversion is a finding at that line, of the source or
// of the included file it stands in.
TEST(RulesTool, CheckWithASourceNamesAnUnclosedCommentAndAMissingInclude)
{
    const TempDir dir;
    writeFile(dir / "rules.cfg", R"({"dsl_cards": true})");
    // The "{{" is on the fourth line but not at its start. The finding gives column 1 all the
    // same, since it points at the line and not at the mark.
    writeFile(dir / "comment.dsl", "a\n\tx\nb\n\ty {{ z\n");
    writeFile(dir / "include.dsl", "a\n\tx\n#INCLUDE \"missing.dsl\"\n");
    writeFile(dir / "nested.dsl", "#INCLUDE \"comment.dsl\"\n");
    for (const auto& [source, finding] :
         {std::pair{"comment.dsl", "comment.dsl:4:1: error: a comment opened here is never closed"},
          std::pair{"include.dsl", "include.dsl:3:1: error: can't read the included file \"missing.dsl\""},
          std::pair{"nested.dsl", "comment.dsl:4:1: error: a comment opened here is never closed"}}) {
        const ToolRun run = runRulesTool({"check", "rules.cfg", source}, dir.path());
        EXPECT_EQ(run.status, 1) << source;
        // The first line of the output names the source given on the command line even where the
        // finding names the included file. The std::string is needed because source is a plain
        // character pointer, and two of those cannot be added.
        EXPECT_EQ(run.out, source + std::string(": read one character a byte (the byte model); its text is UTF-8\n") +
                               finding + "\n1 finding (1 error)\n");
    }
}

TEST(RulesTool, TraceShowsTheRulesThatChangedAnEntryAndItsLine)
{
    const TempDir dir;
    const ToolRun run = runRulesTool({"trace", preset, sample, "colo{u}r"}, dir.path());
    EXPECT_EQ(run.status, 0);
    const std::string& out = run.out;
    // The headword line, then each rule set's text and the rules that changed it.
    EXPECT_EQ(out.rfind("line 10: colo{u}r\nword_part_replace: colo{u}r\n  rule 10 \"{\": \"{\" → \"\"\n"
                        "  rule 11 \"}\": \"}\" → \"\"\ndsl_translation_line_replace: \\t[m1][c darkgreen]",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("  rule 13 /<<([^<>]*)>>/: \"<<color>>\" → \"color\"\n"), std::string::npos) << out;
    // Several matches of a rule, each on a line of its own.
    EXPECT_NE(out.find("\n    \"[/trn]\" → \"\"\n    \"[i]\" → \"\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\ntranslation_part_replace: \\t\\u0007[ˈkʌlə] n\\u0006 Farbe f\\t"), std::string::npos) << out;
    // Rules that changed nothing are left out: the block's rule 1 finds no empty line.
    EXPECT_EQ(out.find("\n  rule 1 /\\t\\u0007?(?=[\\t\\n,:;)])/"), std::string::npos) << out;
    // The line shows its own CR LF as a visible \r\n, and a real line feed follows, which ends the
    // line of output.
    const std::string entryLine = "=> colour  [ˈkʌlə] n. Farbe f; the colour of the sky — die Farbe des Himmels; "
                                  "v. färben, einfärben; amerikanische Schreibung: color\\r\\n\n";
    // Has to stop the test when the output is too short: the sizes are unsigned, so the
    // subtraction below would wrap round to a huge position and substr would throw.
    ASSERT_GE(out.size(), entryLine.size());
    EXPECT_EQ(out.substr(out.size() - entryLine.size()), entryLine);
    // Every line is a headword line, a rule set's text, a rule's change or an entry line.
    const std::regex shape("(line [0-9]+: .*|[a-z_]+: .*|  rule [0-9]+ [\"/].*|    \".*\" → \".*\"|=> .*\\\\r\\\\n)");
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string lineText = out.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(lineText, shape)) << lineText;
        start = end + 1;
    }
}

TEST(RulesTool, TraceFollowsACardOfTwoHeadwordsAndSaysWhatItDidNotFind)
{
    const TempDir dir;
    // One headword is found and the other is not. The found one is still traced in full, and the
    // other turns the status into 1.
    const ToolRun run = runRulesTool({"trace", preset, sample, "grey", "colour"}, dir.path());
    EXPECT_EQ(run.status, 1);
    // "grey" is the second headword of its card. Both headword lines are listed first, and then
    // the entry of each is traced, gray before grey.
    EXPECT_EQ(run.out.rfind("line 118: gray\nline 119: grey\nword_part_replace: gray\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("=> gray  gray adj.; grau; gray hair"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nword_part_replace: grey\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("=> grey  gray adj.; grau; gray hair"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("No headword line \"colour\" in " + sample + "; the closest: \"color\" (line 16), "
                           "\"colo{u}r\" (line 10)\n"),
              std::string::npos)
        << run.out;
}

TEST(RulesTool, TraceShowsALongGroupPutBackAsAnEllipsis)
{
    const TempDir dir;
    // Two levels of escaping are at work. The raw string keeps the backslashes for JSON, which
    // turns "\\t" into the expression's \t and "\\1" into the back reference \1, while the single
    // "\t" in the replacement becomes a real tab.
    writeFile(dir / "rules.cfg", R"({"dsl_translation_line_replace": [["^\\t\\[m([1-9])\\](.*)$", )"
                                 R"("\t<div style=\"margin-left:\\1em\">\\2</div>", "regexp"]]})");
    writeFile(dir / "source.dsl", "cat\n\t[m1]a small animal\n");
    const ToolRun run = runRulesTool({"trace", "rules.cfg", "source.dsl", "cat"}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Group 1 is "1" and is shown as it is, in "margin-left:1em". Group 2 is "a small animal", 14
    // characters that the rule puts back unchanged, so an ellipsis stands for it on both sides.
    EXPECT_NE(run.out.find(R"(: "\t[m1]…" → "\t<div style="margin-left:1em">…</div>")"), std::string::npos)
        << run.out;
}

TEST(RulesTool, TraceNamesTheClosestHeadwordsCaseAndAccentsLeftOut)
{
    const TempDir dir;
    writeFile(dir / "rules.cfg", "{}");
    writeFile(dir / "source.dsl", "Caf\xC3\xA9\n\tx\ncafe au lait\n\tx\nzebra\n\tx\n");
    // With case and accents left out, "cafe" equals the first headword and "CAFF" is one letter
    // away from it. "xyz" is near none of the three, so its line ends without a suggestion.
    const ToolRun run = runRulesTool({"trace", "rules.cfg", "source.dsl", "cafe", "CAFF", "xyz"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "No headword line \"cafe\" in source.dsl; the closest: \"Caf\xC3\xA9\" (line 1)\n"
                       "No headword line \"CAFF\" in source.dsl; the closest: \"Caf\xC3\xA9\" (line 1)\n"
                       "No headword line \"xyz\" in source.dsl\n");
}

TEST(MarkedChanges, KeepWordsAndLettersWhole)
{
    // Removed tags, not a letter of "lang" taken for the "g" of "gray".
    EXPECT_EQ(markedChanges("\t[lang id=1033]gray hair[/lang]", "\tgray hair"),
              "\\t[-[lang id=1033]-]gray hair[-[/lang]-]");
    // A letter of two bytes replaced by another with the same first byte.
    EXPECT_EQ(markedChanges("caf\xC3\xA9!", "caf\xC3\xA8!"), "caf[-\xC3\xA9-]{+\xC3\xA8+}!");
    // The texts share "colo" and "u}r", so just the opening brace is marked as removed.
    EXPECT_EQ(markedChanges("colo{u}r", "colou}r"), "colo[-{-]u}r");
    // The removed text stands in [- -] before the added text in {+ +}, and control characters
    // inside a mark are written as escapes.
    EXPECT_EQ(markedChanges("a\x06\tb", "a; b"), "a[-\\u0006\\t-]{+; +}b");
}

TEST(RulesTool, ProfileHasARowForEachRuleSlowestFirstAndTheTotal)
{
    const TempDir dir;
    const ToolRun run = runRulesTool({"profile", preset, sample}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Captures the time, the texts searched, the texts changed, the matches, the engine, the
    // rule's number and its rule set, in that order. The figure with one decimal after the time is
    // matched but not captured, so the group numbers used below skip it.
    const std::regex row(" +([0-9]+\\.[0-9]{3}) +[0-9]+\\.[0-9] +([0-9]+) +([0-9]+) +([0-9]+)  "
                         "(plain text|RE2|QRegExp, RE2 prefilter|QRegExp) +([0-9]+) of \"([a-z_]+)\" .*");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < run.out.size();) {
        const std::size_t end = run.out.find('\n', start);
        lines.push_back(run.out.substr(start, end - start));
        start = end + 1;
    }
    // The least that can be right is a heading, one row and the total.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("ms"), 8u) << lines[0];
    // Larger than any time a row can show, so the first row passes the order check.
    double slower = 1e300;
    std::size_t rows = 0;
    // Starts after the heading and stops before the last line, which is the total and does not
    // have the form of a row.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
        const double time = std::stod(m[1]);
        // Equal times are allowed, since rows are printed to three decimals and fast rules often
        // round to the same figure.
        EXPECT_LE(time, slower) << lines[i];
        slower = time;
        // No rule changes more texts than it searched, nor more than it matched.
        EXPECT_LE(std::stoll(m[3]), std::stoll(m[2])) << lines[i];
        EXPECT_LE(std::stoll(m[3]), std::stoll(m[4])) << lines[i];
        ++rows;
    }
    // The preset's rules: 23 for headwords, 27 for lines, 9 for blocks.
    EXPECT_EQ(rows, 59u);
    EXPECT_NE(run.out.find(" RE2 "), std::string::npos);
    EXPECT_NE(run.out.find(" plain text "), std::string::npos);
    // Checked by its beginning alone, because the time that follows differs from run to run.
    EXPECT_NE(run.out.find("total of 59 rules; converting 46 entry lines took "), std::string::npos) << lines.back();
    // The tag rule of the line set runs on each of the sample's 103 body lines, once for a card of
    // several headwords.
    EXPECT_NE(run.out.find(" 103 "), std::string::npos);
}

TEST(RulesTool, TestPassesAndFailsWithBothTexts)
{
    const TempDir dir;
    // The preset carries its own examples, so adding one to it or taking one away changes this
    // count.
    ToolRun run = runRulesTool({"test", preset}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "7 examples, all as expected\n");

    // Example 1 passes although its source has CR LF and its expected text a bare LF, so line ends
    // do not count as a difference there. The others fail in turn on a missing tab, a missing
    // source, a missing final line end and an extra no-break space. Each starts after two spaces
    // on its own line, which gives the places 5:3 to 8:3.
    writeFile(dir / "rules.cfg", "{\n\"dsl_translation_line_replace\": [[\"Haus\", \"house\"]],\n\"examples\": [\n"
                                 "  {\"source\": \"Haus\\r\\n\\tHaus\\r\\n\", \"expected\": \"Haus  \\thouse\\n\"},\n"
                                 "  {\"source\": \"Haus\\n\\tHaus\\n\\n\", \"expected\": \"Haus  house\\n\"},\n"
                                 "  {\"expected\": \"x\"},\n"
                                 "  {\"source\": \"Haus\\n\\tHaus\\n\", \"expected\": \"Haus  \\thouse\"},\n"
                                 "  {\"source\": \"Haus\\n\\tHaus\\n\", \"expected\": \"Haus  \\t\\u00A0house\\n\"}\n]\n}\n");
    run = runRulesTool({"test", "rules.cfg"}, dir.path());
    EXPECT_EQ(run.status, 1);
    // The expected and written lines show their line ends and invisible characters, and a mark
    // where they first differ.
    EXPECT_EQ(run.out, "rules.cfg:5:3: example 2 differs\n"
                       "  source:\n    Haus\n    \\tHaus\n    \n"
                       "  expected:\n    Haus  house\\n\n          ^\n"
                       "  written:\n    Haus  \\thouse\\n\n          ^\n"
                       "rules.cfg:6:3: example 3: its \"source\" is null, not a string\n"
                       "rules.cfg:7:3: example 4 differs\n"
                       "  source:\n    Haus\n    \\tHaus\n"
                       "  expected:\n    Haus  \\thouse\n                 ^\n"
                       "  written:\n    Haus  \\thouse\\n\n                 ^\n"
                       "rules.cfg:8:3: example 5 differs\n"
                       "  source:\n    Haus\n    \\tHaus\n"
                       "  expected:\n    Haus  \\t\\u00A0house\\n\n            ^\n"
                       "  written:\n    Haus  \\thouse\\n\n            ^\n"
                       "5 examples, 4 failing\n");
}

// Each shape of a wrong example is named by what it is, as the rule file's own faults are.
TEST(RulesTool, ExamplesOfTheWrongShapeSayWhatTheyAre)
{
    // Each fragment is pasted in as the value of "examples". The first two spoil the list itself,
    // the next four a single example or a member of it, and the last is well formed and must give
    // an empty fault.
    const struct {
        const char* examples;
        const char* fault;
    } cases[] = {
        {R"({"source": "x"})", R"("examples" is an object with members, not an array of {"source": ..., "expected": ...})"},
        {R"("x")", R"("examples" is a string, not an array of {"source": ..., "expected": ...})"},
        {R"([[]])", R"(it is an array, not an object {"source": ..., "expected": ...})"},
        {R"([7])", R"(it is a number, not an object {"source": ..., "expected": ...})"},
        {R"([{"source": {}, "expected": "x"}])", R"(its "source" is an empty object, not a string)"},
        {R"([{"source": "x", "expected": false}])", R"(its "expected" is false, not a string)"},
        {R"([{"source": "x", "expected": "y"}])", ""},
    };
    for (const auto& c : cases) {
        const Json::Value document = parseRuleFile(std::string(R"({"examples": )") + c.examples + "}", "rules.cfg");
        const std::vector<Example> examples = readExamples(document);
        // A list that is no array still gives one Example, which carries the fault. The check has
        // to stop the test, as the next line reads the first element.
        ASSERT_EQ(examples.size(), 1u) << c.examples;
        EXPECT_EQ(examples[0].fault, c.fault) << c.examples;
    }
}

} // namespace
