// The rule presets in examples/, run through the built tool as a user runs them.
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Compares whole output files byte for byte with what the plain and the HTML preset should write.
// Two tests convert the bundled sample, one of them with a preset altered on the fly; the others
// send each small input of a table through both presets. Each test runs the tool in a temporary
// directory of its own, where relative file names end up, so the examples are only read. Standard
// error has to be empty and the exit status zero besides the output being right.
const fs::path examples = fs::path(TARVOLEX_SOURCE_DIR) / "examples";

TEST(Preset, HtmlConvertsTheBundledSample)
{
    TempDir dir;
    // The input and the rules are given by full path and the output by a bare name, so the result
    // lands in the temporary directory and not beside the sample.
    const ToolRun result = runTool({(examples / "sample.dsl").string(), "sample.html.txt",
                                    (examples / "html.cfg").string()},
                                   dir.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(dir / "sample.html.txt"), readFile(examples / "sample.expected.html.txt"));
}

// With "dsl_variants", the sub-entry "dog day(s)" of the sample is the two headwords "dog days"
// and "dog day", each with its own "~"; nothing else changes.
TEST(Preset, PlainConvertsTheBundledSampleWithVariants)
{
    TempDir dir;
    // The variant rules are made from the bundled preset's text, so later changes to the preset
    // are tested here too, without a second copy to maintain.
    std::string rules = readFile(examples / "tarvolex.cfg");
    // Has to match the preset to the letter, spaces and comma included. If the preset is laid out
    // differently, the assertion below stops the test before replace() would throw on a position
    // of npos.
    const std::string cards = "\"dsl_cards\": true,";
    ASSERT_NE(rules.find(cards), std::string::npos);
    // The old text goes back in with the new key behind it; both end in a comma, so the next key
    // still follows correctly.
    rules.replace(rules.find(cards), cards.size(), cards + " \"dsl_variants\": true,");
    writeFile(dir / "variants.cfg", rules);
    const ToolRun result = runTool({(examples / "sample.dsl").string(), "sample.txt", "variants.cfg"}, dir.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // Looks for the count anywhere in the tool's output, so the wording around it may change.
    // Another entry in the sample changes the number.
    EXPECT_NE(result.out.find("processed 47 words"), std::string::npos) << result.out;
    std::string expected = readFile(examples / "sample.expected.txt");
    // The line as the unaltered preset writes it, where "~" has become the headword with its
    // brackets: "the dog day(s) of summer".
    const std::string written = "dog day(s)  n. Hundstag m; the dog day(s) of summer \xE2\x80\x94 die Hundstage\r\n";
    ASSERT_NE(expected.find(written), std::string::npos);
    // One line becomes two, and "~" follows the headword of each: "the dog days of summer", then
    // "the dog day of summer". The longer form comes first.
    expected.replace(expected.find(written), written.size(),
                     "dog days  n. Hundstag m; the dog days of summer \xE2\x80\x94 die Hundstage\r\n"
                     "dog day  n. Hundstag m; the dog day of summer \xE2\x80\x94 die Hundstage\r\n");
    EXPECT_EQ(readFile(dir / "sample.txt"), expected);
}

// One source with the output expected from each preset. Expected lines end in CR LF even where the
// input has LF alone.
struct PresetCase {
    const char* name;
    std::string input;
    // A card becomes one line for each headword, its body lines joined: "b" and "c" give "b; c".
    // With the headwords "colo{u}r" and "color", "~" stands for the first in both lines, so
    // "color" is followed by "n. colour".
    std::string plain;
    // Body lines become blocks instead of being joined, with the indent as a margin: [m1] gives
    // 1em and [m3] gives 3em, also where the closing [/m] is absent.
    std::string html;
};

void PrintTo(const PresetCase& c, std::ostream* os)
{
    *os << c.name;
}

class PresetOutput : public testing::TestWithParam<PresetCase> {
protected:
    // Returns a value, so the checks inside can't be the fatal ASSERT kind, which needs a void
    // function. After a failed run it therefore goes on to read the output, and the comparison in
    // the caller may fail as well.
    std::string convert(const std::string& preset) const
    {
        // The bytes are written as they stand, which lets a case hold a source in a code page
        // other than UTF-8.
        writeFile(dir_ / "in.dsl", GetParam().input);
        const ToolRun result = runTool({"in.dsl", "out.txt", (examples / preset).string()}, dir_.path());
        EXPECT_EQ(result.err, "");
        // What the tool printed is added to the message, as the status alone wouldn't tell why a
        // run failed.
        EXPECT_EQ(result.status, 0) << result.out;
        return readFile(dir_ / "out.txt");
    }

private:
    // GoogleTest makes a new fixture for each test, so the plain and HTML runs of one case never
    // see each other's "out.txt".
    TempDir dir_;
};

TEST_P(PresetOutput, PlainText)
{
    EXPECT_EQ(convert("tarvolex.cfg"), GetParam().plain);
}

// Angle brackets that are text, such as the escaped ones around "z", have to come out as entities
// here, while the plain preset writes them bare.
TEST_P(PresetOutput, Html)
{
    EXPECT_EQ(convert("html.cfg"), GetParam().html);
}

// "х" is D1 85 and "Р" is D0 A0 in UTF-8: a rule that takes 0x85 or 0xA0 for a space (\s)
// cuts them when it trims or squeezes spaces.
INSTANTIATE_TEST_SUITE_P(Presets, PresetOutput, testing::Values(
    PresetCase{"LettersWithSpaceLikeBytesStayWhole",
               "\xD0\xBC\xD0\xB5\xD1\x85\n\t[m1] [trn]\xD0\xA0\xD0\xBE\xD1\x85[/trn]  [c]\xD0\xBC\xD0\xB5\xD1\x85[/c][/m]\n",
               "\xD0\xBC\xD0\xB5\xD1\x85  \xD0\xA0\xD0\xBE\xD1\x85 \xD0\xBC\xD0\xB5\xD1\x85\r\n",
               "\xD0\xBC\xD0\xB5\xD1\x85  <div style=\"margin-left:1em\">\xD0\xA0\xD0\xBE\xD1\x85 "
               "<span style=\"color:darkgreen\">\xD0\xBC\xD0\xB5\xD1\x85</span></div>\r\n"},
    PresetCase{"EscapedMarkupIsText",
               "a\\[1\\]\n\t\\[b\\]x\\[/b\\] \\{\\{y\\}\\} \\<\\<z\\>\\> \\\\[i]w[/i]\n",
               "a[1]  [b]x[/b] {{y}} <<z>> \\w\r\n",
               "a[1]  <div>[b]x[/b] {{y}} &lt;&lt;z&gt;&gt; \\<i>w</i></div>\r\n"},
    PresetCase{"NotesMediaAndEmptyLinesGo",
               "{{note}}a{b}\n\t[s]a.wav[/s]\n\t{{x}}[m2]c {{y}}[/m]\n\t[video]v.ogv[/video]\n",
               "ab  c\r\n",
               "ab  <div style=\"margin-left:2em\">c</div>\r\n"},
    PresetCase{"UnknownBracketsStay",
               "clear\n\t[b]1.[/b] [kl\xC4\xB1\xC9\x99] [p]a[/p]\n",
               "clear  1. [kl\xC4\xB1\xC9\x99] a.\r\n",
               "clear  <div><b>1.</b> [kl\xC4\xB1\xC9\x99] <i>a</i></div>\r\n"},
    PresetCase{"UnclosedIndentStillClosesItsBlock",
               "a\n\t[m1]b\n\t[m3]c\n",
               "a  b; c\r\n",
               "a  <div style=\"margin-left:1em\">b</div><div style=\"margin-left:3em\">c</div>\r\n"},
    PresetCase{"CardsOfTwoHeadwordsWithSpaceIndents",
               "colo{u}r\ncolor\n    [m1][p]n[/p] ~[/m]\n  \t[m2]\\~ ~s[/m]\n",
               "colour  n. colour; ~ colours\r\ncolor  n. colour; ~ colours\r\n",
               "colour  <div style=\"margin-left:1em\"><i>n</i> colour</div><div style=\"margin-left:2em\">~ colours</div>\r\n"
               "color  <div style=\"margin-left:1em\"><i>n</i> colour</div><div style=\"margin-left:2em\">~ colours</div>\r\n"},
    PresetCase{"LineEndingInALabelJoinsWithASemicolon",
               "\xC3\xA2\n\t[b][c darkblue]~[/c][/b] [p]<letter>[/p]\n\t[m1]A with circumflex[/m]\n"
               "\t[m1][p]n[/p] x. [p]adj.[/p][/m]\n\t[m1]end[/m]\n",
               "\xC3\xA2  \xC3\xA2 letter; A with circumflex; n. x. adj.; end\r\n",
               "\xC3\xA2  <div><b><span style=\"color:darkblue\">\xC3\xA2</span></b> <i>letter</i></div>"
               "<div style=\"margin-left:1em\">A with circumflex</div>"
               "<div style=\"margin-left:1em\"><i>n</i> x. <i>adj.</i></div><div style=\"margin-left:1em\">end</div>\r\n"},
    PresetCase{"NewSenseAfterASentenceJoinsWithASemicolon",
               "D.C.\n\t[m1]Washington, D.C.[/m]\n\t[m1]Hauptstadt![/m]\n\t[m2]Beispiel.[/m]\n\t[m]x:[/m]\n\t[m1]y[/m]\n",
               "D.C.  Washington, D.C.; Hauptstadt! Beispiel.; x:; y\r\n",
               "D.C.  <div style=\"margin-left:1em\">Washington, D.C.</div><div style=\"margin-left:1em\">Hauptstadt!</div>"
               "<div style=\"margin-left:2em\">Beispiel.</div><div>x:</div><div style=\"margin-left:1em\">y</div>\r\n"},
    PresetCase{"LabelTheSourceEndsWithADotKeepsOneDot",
               "s\n\t[m1]Schiff [p]<n>[/p]. Mehr.[/m]\n\t[m1]Unsinn [p]m[/p].[/m]\n",
               "s  Schiff n. Mehr.; Unsinn m.\r\n",
               "s  <div style=\"margin-left:1em\">Schiff <i>n</i>. Mehr.</div><div style=\"margin-left:1em\">Unsinn <i>m</i>.</div>\r\n"},
    PresetCase{"CommentsSubEntriesAndCaretTilde",
               "{{a\n}}dog\n\t[m1]^~ {{x\n\ty}}z[/m]\n\t@ hot ~\n\t[m1]^~[/m]\n\t@\n\t[m2]w[/m]\n",
               "dog  Dog z; w\r\nhot ~  Hot ~\r\n",
               "dog  <div style=\"margin-left:1em\">Dog z</div><div style=\"margin-left:2em\">w</div>\r\n"
               "hot ~  <div style=\"margin-left:1em\">Hot ~</div>\r\n"},
    // A windows-1251 source that names no code page, only its languages.
    PresetCase{"CodePageOfTheLanguages",
               "#INDEX_LANGUAGE\t\"English\"\r\n#CONTENTS_LANGUAGE \"Russian\"\r\n\r\ntest\r\n"
               "\t[m1][trn]\xEA\xEE\xED\xF2\xF0\xEE\xEB\xFC\xED\xE0\xFF \xF0\xE0\xE1\xEE\xF2\xE0[/trn][/m]\r\n",
               "test  контрольная работа\r\n",
               "test  <div style=\"margin-left:1em\">контрольная работа</div>\r\n"}));

} // namespace
