// The rule presets in examples/, run through the built tool as a user runs them.
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path examples = fs::path(TARVOLEX_SOURCE_DIR) / "examples";

TEST(Preset, HtmlConvertsTheBundledSample)
{
    TempDir dir;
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
    std::string rules = readFile(examples / "tarvolex.cfg");
    const std::string cards = "\"dsl_cards\": true,";
    ASSERT_NE(rules.find(cards), std::string::npos);
    rules.replace(rules.find(cards), cards.size(), cards + " \"dsl_variants\": true,");
    writeFile(dir / "variants.cfg", rules);
    const ToolRun result = runTool({(examples / "sample.dsl").string(), "sample.txt", "variants.cfg"}, dir.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("processed 47 words"), std::string::npos) << result.out;
    std::string expected = readFile(examples / "sample.expected.txt");
    const std::string written = "dog day(s)  n. Hundstag m; the dog day(s) of summer \xE2\x80\x94 die Hundstage\r\n";
    ASSERT_NE(expected.find(written), std::string::npos);
    expected.replace(expected.find(written), written.size(),
                     "dog days  n. Hundstag m; the dog days of summer \xE2\x80\x94 die Hundstage\r\n"
                     "dog day  n. Hundstag m; the dog day of summer \xE2\x80\x94 die Hundstage\r\n");
    EXPECT_EQ(readFile(dir / "sample.txt"), expected);
}

struct PresetCase {
    const char* name;
    std::string input;
    std::string plain;
    std::string html;
};

void PrintTo(const PresetCase& c, std::ostream* os)
{
    *os << c.name;
}

class PresetOutput : public testing::TestWithParam<PresetCase> {
protected:
    std::string convert(const std::string& preset) const
    {
        writeFile(dir_ / "in.dsl", GetParam().input);
        const ToolRun result = runTool({"in.dsl", "out.txt", (examples / preset).string()}, dir_.path());
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0) << result.out;
        return readFile(dir_ / "out.txt");
    }

private:
    TempDir dir_;
};

TEST_P(PresetOutput, PlainText)
{
    EXPECT_EQ(convert("tarvolex.cfg"), GetParam().plain);
}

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
    PresetCase{"LineEndingInALabelKeepsItsDotAndJoinsWithASemicolon",
               "\xC3\xA2\n\t[b][c darkblue]~[/c][/b] [p]<letter>[/p]\n\t[m1]A with circumflex[/m]\n"
               "\t[m1][p]n[/p] x. [p]adj.[/p][/m]\n\t[m1]end[/m]\n",
               "\xC3\xA2  \xC3\xA2 letter.; A with circumflex; n. x. adj.; end\r\n",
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
    // A backslash makes the character after it text, whatever it is; "[[" and "]]" are
    // brackets as text. In headwords as in body lines.
    PresetCase{"EveryEscapeIsItsCharacter",
               "a\\[[[1]]\\]\\b\n\thello\\ world \\a \\, \\& \\% \\\\ get\\upgrade \\~ \\@ \\( \\) \\{\\{x\\}\\} "
               "\\[i\\] \\\\[i]y[/i] end\\\n",
               "a[[1]]b  hello world a, & % \\ getupgrade ~ @ ( ) {{x}} [i] \\y end\r\n",
               "a[[1]]b  <div>hello world a, &amp; % \\ getupgrade ~ @ ( ) {{x}} [i] \\<i>y</i> end</div>\r\n"},
    PresetCase{"DoubledBracketsAreText",
               "[[a]]\n\tto abandon [[price]] control\n\thello [[b]]bold[[/b]] [b]x[/b]]]\n"
               "\t[ref]abandon [[price]] control[/ref]\n",
               "[a]  to abandon [price] control; hello [b]bold[/b] x]; abandon [price] control\r\n",
               "[a]  <div>to abandon [price] control</div><div>hello [b]bold[/b] <b>x</b>]</div>"
               "<div><a href=\"bword://abandon [price] control\">abandon [price] control</a></div>\r\n"},
    PresetCase{"EscapedAngleBracketsAreNoReference",
               "\\<<w\\>>\n\thello \\<<world\\>> \\<<a>> <<b\\>> \\<\\<c\\>\\> [p]\\<n\\>[/p]\n",
               "<<w>>  hello <<world>> <<a>> <<b>> <<c>> <n>.\r\n",
               "&lt;&lt;w&gt;&gt;  <div>hello &lt;&lt;world&gt;&gt; &lt;&lt;a&gt;&gt; &lt;&lt;b&gt;&gt; "
               "&lt;&lt;c&gt;&gt; <i>&lt;n&gt;</i></div>\r\n"},
    // An indent inside a line ends the paragraph before it: plain text joins the parts as it
    // joins lines, HTML gives each its block; an element open across it is closed and opened
    // again.
    PresetCase{"IndentInsideALineStartsAParagraph",
               "a\n\t[m1]one[m2]two[m3]three\n\t[m1]One. [m2] Two.[m1]Three [b]four[m2]five[/b]\n",
               "a  one; two; three; One. Two.; Three four; five\r\n",
               "a  <div style=\"margin-left:1em\">one</div><div style=\"margin-left:2em\">two</div>"
               "<div style=\"margin-left:3em\">three</div><div style=\"margin-left:1em\">One.</div>"
               "<div style=\"margin-left:2em\">Two.</div><div style=\"margin-left:1em\">Three <b>four</b></div>"
               "<div style=\"margin-left:2em\"><b>five</b></div>\r\n"},
    PresetCase{"QuotedColour",
               "a\n\t[c \"blue\"]quoted blue[/c] [c red]r[/c]\n",
               "a  quoted blue r\r\n",
               "a  <div><span style=\"color:blue\">quoted blue</span> <span style=\"color:red\">r</span></div>\r\n"},
    // en-ru's "couch grass": [p] opens inside [c] and closes on the next line.
    PresetCase{"TagsOverTwoLinesStayBalanced",
               "couch grass\n\t[c gray]/x[p]<s/[/c] (grass)\n\t[m1]y m>[/p][/m]\n\t[i]open\n\tclosed[/u]\n",
               "couch grass  /x<s/ (grass); y m>; open; closed\r\n",
               "couch grass  <div><span style=\"color:gray\">/x<i>&lt;s/</i></span><i> (grass)</i></div>"
               "<div style=\"margin-left:1em\"><i>y m&gt;</i></div><div><i>open</i></div><div><u>closed</u></div>\r\n"},
    PresetCase{"MisnestedTagsAreClosedInOrder",
               "m\n\t[b][i]x[/b] y[/i] [i][c]z[/i] w[/c] [b]open\n",
               "m  x y z w open\r\n",
               "m  <div><b><i>x</i></b><i> y</i> <i><span style=\"color:darkgreen\">z</span></i>"
               "<span style=\"color:darkgreen\"> w</span> <b>open</b></div>\r\n"},
    PresetCase{"OnlyWebAndRelativeAddressesAreLinks",
               "u\n\t[url]javascript:alert(1)[/url] [url]https://a.b/?x=1&y=2[/url] [url]page.html[/url] "
               "[url]mailto:a@b.c[/url] [url]JavaScript:x[/url] [url]ftp://f[/url]\n",
               "u  javascript:alert(1) https://a.b/?x=1&y=2 page.html mailto:a@b.c JavaScript:x ftp://f\r\n",
               "u  <div>javascript:alert(1) <a href=\"https://a.b/?x=1&amp;y=2\">https://a.b/?x=1&amp;y=2</a> "
               "<a href=\"page.html\">page.html</a> <a href=\"mailto:a@b.c\">mailto:a@b.c</a> JavaScript:x "
               "<a href=\"ftp://f\">ftp://f</a></div>\r\n"},
    PresetCase{"ReferencesAreLinksToTheirWord",
               "r\n\t<<R&D>> [ref]to go[/ref] <<say \"hi\">> [ref dict=\"x\"]y[/ref]\n",
               "r  R&D to go say \"hi\" y\r\n",
               "r  <div><a href=\"bword://R&amp;D\">R&amp;D</a> <a href=\"bword://to go\">to go</a> "
               "<u>say \"hi\"</u> <a href=\"bword://y\">y</a></div>\r\n"},
    // A line that starts with punctuation continues the text before it; every label has its dot.
    PresetCase{"LineStartingWithPunctuationContinues",
               "alienate\n\t[b]~[/b] [p]<v>[/p]\n\t[m1]: entfremden[/m]\n\t[m1]; weiter[/m]\n\t, noch\n\t[m2]) zu[/m]\n",
               "alienate  alienate v.: entfremden; weiter, noch) zu\r\n",
               "alienate  <div><b>alienate</b> <i>v</i></div><div style=\"margin-left:1em\">: entfremden</div>"
               "<div style=\"margin-left:1em\">; weiter</div><div>, noch</div><div style=\"margin-left:2em\">) zu</div>\r\n"},
    // A windows-1251 source that names no code page, only its languages.
    PresetCase{"CodePageOfTheLanguages",
               "#INDEX_LANGUAGE\t\"English\"\r\n#CONTENTS_LANGUAGE \"Russian\"\r\n\r\ntest\r\n"
               "\t[m1][trn]\xEA\xEE\xED\xF2\xF0\xEE\xEB\xFC\xED\xE0\xFF \xF0\xE0\xE1\xEE\xF2\xE0[/trn][/m]\r\n",
               "test  контрольная работа\r\n",
               "test  <div style=\"margin-left:1em\">контрольная работа</div>\r\n"}));

} // namespace
