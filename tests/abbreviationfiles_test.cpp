// The abbreviation file beside a source, "dsl_abbreviations", through the built tools: how it is
// found, what the presets make of its labels, and how a file that can't be read ends the run.
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built converter and rule checker in a temporary directory and compares what they write,
// their messages and their exit statuses. The tests share a dictionary and an abbreviation file
// that explains only some of its labels, so one output shows both explained and unexplained
// labels. Where only the finding of the file matters, rules that leave the card lines alone are
// used and the first output line is compared with one of two fixed lines. The order of writes and
// runs counts: a run sees the files that the steps before it left.
const fs::path examples = fs::path(TARVOLEX_SOURCE_DIR) / "examples";

// The labels are "n", "v", "n pl" and "adj". "v" is missing from the abbreviations below and so
// shows what becomes of an unexplained label; "n pl" sits in a sub-entry, which becomes an output
// line of its own.
const std::string dictionary = "#NAME \"Test\"\n\n"
                               "dog\n"
                               "\t[m1][p]n[/p] [trn]Hund[/trn] [i]m[/i][/m]\n"
                               "\t[m1][p]v[/p] [trn]jagen[/trn][/m]\n"
                               "\t@ dog days\n"
                               "\t[m1][p]n pl[/p] [trn]Hundstage[/trn][/m]\n"
                               "cat\n"
                               "\t[m1][c][p]n[/p][/c] Katze, [p]adj[/p] katzenhaft\n";
// Exactly three labels, the number the check test expects. The quotes, the escaped backslash and
// "<&>" are there to be decoded and then escaped again for HTML.
const std::string abbreviations = "{{labels of d.dsl}}\n"
                                  "n\n\t[m1][c]noun[/c][/m]\n"
                                  "n pl\n\t[m1]noun, plural \"Pl.\" \\\\ x[/m]\n"
                                  "adj\n\tadjective <&>\n";

// Card reading without rules: the lines as the rules would see them.
const std::string bareRules = R"({"dsl_cards": true, "dsl_abbreviations": true})";
// The first line under bareRules when the file is found: the headword, two blanks and the card's
// lines joined with their tabs kept. Only "n" has a title, since "v" is not in the file.
const std::string titled = "dog  \t[m1][p title=\"noun\"]n[/p] [trn]Hund[/trn] [i]m[/i][/m]\t[m1][p]v[/p] [trn]jagen[/trn][/m]\r\n";
const std::string untitled = "dog  \t[m1][p]n[/p] [trn]Hund[/trn] [i]m[/i][/m]\t[m1][p]v[/p] [trn]jagen[/trn][/m]\r\n";

class AbbreviationFiles : public testing::Test {
protected:
    void write(const std::string& name, const std::string& bytes) const { writeFile(dir_ / name, bytes); }
    std::string read(const std::string& name) const { return readFile(dir_ / name); }
    const fs::path& dir() const { return dir_.path(); }

    // The output of converting `source` with `rules`, a path or the text of a rule file (a JSON
    // object, or text of several lines).
    std::string convert(const std::string& source, const std::string& rules, const std::string& stdinPath = "/dev/null")
    {
        std::string rulePath = rules;
        // Text replaces the rules.cfg that an earlier call left; any other string is passed on as
        // a path. bareRules is text by its "{", a preset read into memory by its line ends.
        if (rules.empty() || rules[0] == '{' || rules.find('\n') != std::string::npos) {
            write("rules.cfg", rules);
            rulePath = "rules.cfg";
        }
        const ToolRun result = runTool({source, "out.txt", rulePath}, dir(), stdinPath);
        // EXPECT rather than ASSERT, which can't be used in a function that returns a value; after
        // a failed run the output is still read.
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0) << result.out;
        return read("out.txt");
    }

private:
    TempDir dir_;
};

TEST_F(AbbreviationFiles, TheHtmlPresetShowsWhatALabelStandsForAndThePlainOneWritesItAsBefore)
{
    write("d.dsl", dictionary);
    // Both baselines have to be taken before the abbreviation file exists, or they would already
    // hold its effect.
    const std::string plainBefore = convert("d.dsl", (examples / "tarvolex.cfg").string());
    const std::string htmlBefore = convert("d.dsl", (examples / "html.cfg").string());
    write("d_abrv.dsl", abbreviations);
    EXPECT_EQ(convert("d.dsl", (examples / "tarvolex.cfg").string()), plainBefore);
    EXPECT_EQ(plainBefore, "dog  n. Hund m; v. jagen\r\ndog days  n pl. Hundstage\r\ncat  n. Katze, adj. katzenhaft\r\n");
    const std::string html = convert("d.dsl", (examples / "html.cfg").string());
    EXPECT_EQ(html,
              "dog  <div style=\"margin-left:1em\"><i><abbr title=\"noun\">n</abbr></i> Hund <i>m</i></div>"
              "<div style=\"margin-left:1em\"><i>v</i> jagen</div>\r\n"
              "dog days  <div style=\"margin-left:1em\"><i><abbr title=\"noun, plural &quot;Pl.&quot; \\ x\">n pl</abbr></i>"
              " Hundstage</div>\r\n"
              "cat  <div style=\"margin-left:1em\"><span style=\"color:darkgreen\"><i><abbr title=\"noun\">n</abbr></i>"
              "</span> Katze, <i><abbr title=\"adjective &lt;&amp;&gt;\">adj</abbr></i> katzenhaft</div>\r\n");
    // Without the tooltips, the same HTML as without the file.
    std::string bare = html;
    // A ">" inside a meaning is written as "&gt;", so the first ">" ends the tag. For the meaning
    // "noun", 19 characters go and the label stays.
    for (std::size_t at; (at = bare.find("<abbr")) != std::string::npos;)
        bare.erase(at, bare.find('>', at) + 1 - at);
    for (std::size_t at; (at = bare.find("</abbr>")) != std::string::npos;)
        bare.erase(at, 7);
    EXPECT_EQ(bare, htmlBefore);
}

// The rule that the README gives for the plain preset, put first in its line rules.
TEST_F(AbbreviationFiles, TheReadmesRuleMakesThePlainPresetWriteTheMeaningAfterTheLabel)
{
    const std::string readme = readFile(fs::path(TARVOLEX_SOURCE_DIR) / "README.md");
    // The rule is found by its end, closing backtick included; the last backtick before that opens
    // it. The positions below depend on this search having succeeded.
    const std::size_t end = readme.find("\"\\\\2. (\\\\1)\", \"regexp\"]`");
    ASSERT_NE(end, std::string::npos);
    const std::size_t begin = readme.rfind('`', end) + 1;
    const std::string rule = readme.substr(begin, readme.find('`', end) - begin);
    std::string preset = readFile(examples / "tarvolex.cfg");
    const std::string lineRules = "\"dsl_translation_line_replace\": [\n";
    ASSERT_NE(preset.find(lineRules), std::string::npos);
    // Right after the opening bracket, the rule runs before the preset's own rules, while the
    // titles are still in the line; the preset alone writes none of them.
    preset.insert(preset.find(lineRules) + lineRules.size(), "        " + rule + ",\n");
    write("d.dsl", dictionary);
    write("d_abrv.dsl", abbreviations);
    EXPECT_EQ(convert("d.dsl", preset),
              "dog  n. (noun) Hund m; v. jagen\r\ndog days  n pl. (noun, plural \"Pl.\" \\ x) Hundstage\r\n"
              "cat  n. (noun) Katze, adj. (adjective <&>) katzenhaft\r\n");
}

// Many cards, so that workers convert batches of their own with the labels they share.
TEST_F(AbbreviationFiles, WorkersWriteWhatOneThreadWrites)
{
    std::string source;
    for (int i = 0; i < 60000; ++i)
        source += "word" + std::to_string(i) + "\n\t[m1][p]" + (i % 3 == 0 ? "adj" : "n") + "[/p] [trn]Wort " +
                  std::to_string(i) + "[/trn][/m]\n";
    write("d.dsl", source);
    write("d_abrv.dsl", abbreviations);
    const std::string html = (examples / "html.cfg").string();
    const ToolRun workers = runTool({"d.dsl", "workers.txt", html}, dir());
    ToolLimits oneProcessor;
    oneProcessor.oneProcessor = true;
    const ToolRun oneThread = runTool({"d.dsl", "one.txt", html}, dir(), "/dev/null", oneProcessor);
    EXPECT_EQ(workers.status, 0) << workers.out;
    EXPECT_EQ(oneThread.status, 0) << oneThread.out;
    const std::string written = read("workers.txt");
    EXPECT_EQ(written, read("one.txt"));
    // Two runs that both lost the titles would agree as well, so a late line is checked for its
    // own: 59998 leaves 1 when divided by 3, which gives it the label "n".
    EXPECT_NE(written.find("word59998  <div style=\"margin-left:1em\"><i><abbr title=\"noun\">n</abbr></i>"),
              std::string::npos);
}

struct NameCase {
    const char* name;
    const char* source;
    const char* abbreviationFile;
    // How the abbreviation file is stored: "plain", "gzip" or "utf16".
    const char* stored;
    bool found;
};

// GoogleTest prints a failing case through this function, instead of the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class AbbreviationFileNames : public testing::TestWithParam<NameCase> {
protected:
    TempDir dir_;
};

TEST_P(AbbreviationFileNames, AreTheSourcesWithAbrvBeforeItsExtension)
{
    const NameCase& c = GetParam();
    const bool gzipSource = std::string(c.source).find(".dz") != std::string::npos;
    writeFile(dir_ / c.source, gzipSource ? gzipBytes(dictionary) : dictionary);
    std::string file = abbreviations;
    // "plain" leaves the bytes as they are. The FF FE before UTF-16 text is the little-endian
    // byte-order mark.
    if (std::string(c.stored) == "gzip")
        file = gzipBytes(file);
    else if (std::string(c.stored) == "utf16")
        file = "\xFF\xFE" + utf16Bytes(file);
    writeFile(dir_ / c.abbreviationFile, file);
    writeFile(dir_ / "rules.cfg", bareRules);
    const ToolRun result = runTool({c.source, "out.txt", "rules.cfg"}, dir_.path());
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string out = readFile(dir_ / "out.txt");
    // Without a line end in the output, npos + 1 wraps to 0, and the empty string that results
    // equals neither line.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.found ? titled : untitled);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AbbreviationFileNames,
    testing::Values(NameCase{"Plain", "En-Ru.dsl", "En-Ru_abrv.dsl", "plain", true},
                    NameCase{"UpperCaseAbrv", "En-Ru.dsl", "En-Ru_ABRV.dsl", "plain", true},
                    NameCase{"MixedCaseAbrvCompressed", "En-Ru.dsl", "En-Ru_Abrv.dsl.dz", "gzip", true},
                    NameCase{"CompressedSource", "En-Ru.dsl.dz", "En-Ru_abrv.dsl", "plain", true},
                    NameCase{"UpperCaseExtension", "En-Ru.DSL", "En-Ru_abrv.dsl", "plain", true},
                    NameCase{"Utf16", "En-Ru.dsl", "En-Ru_abrv.dsl", "utf16", true},
                    NameCase{"TheNameInAnotherCase", "En-Ru.dsl", "en-ru_abrv.dsl", "plain", false},
                    NameCase{"NoUnderscore", "En-Ru.dsl", "En-Ru-abrv.dsl", "plain", false},
                    NameCase{"AnotherExtension", "En-Ru.txt", "En-Ru_abrv.dsl", "plain", false},
                    NameCase{"AnotherExtensionOfTheFile", "En-Ru.dsl", "En-Ru_abrv.txt", "plain", false}));

TEST_F(AbbreviationFiles, AreLookedForBesideTheSourceNotInTheCurrentDirectory)
{
    fs::create_directory(dir() / "dicts");
    write("dicts/d.dsl", dictionary);
    // A decoy in the directory where the tool runs: it explains "n" in other words, so using it
    // would change the first line.
    write("d_abrv.dsl", "n\n\tnot this one\n");
    EXPECT_EQ(convert("dicts/d.dsl", bareRules).substr(0, untitled.size()), untitled);
    write("dicts/d_abrv.dsl", abbreviations);
    EXPECT_EQ(convert("dicts/d.dsl", bareRules).substr(0, titled.size()), titled);
    EXPECT_EQ(convert((dir() / "dicts/d.dsl").string(), bareRules).substr(0, titled.size()), titled);
}

TEST_F(AbbreviationFiles, AreNotLookedForFromStandardInputOrWithoutTheMember)
{
    write("d.dsl", dictionary);
    write("d_abrv.dsl", abbreviations);
    // Shows first that the file is found in this layout; otherwise the untitled results below
    // would prove nothing.
    const std::string withFile = convert("d.dsl", bareRules);
    EXPECT_EQ(withFile.substr(0, titled.size()), titled);
    EXPECT_EQ(convert("/dev/stdin", bareRules, (dir() / "d.dsl").string()).substr(0, untitled.size()), untitled);
    // Uses the rules.cfg left by the convert call above, so it has to come before the next call,
    // which writes rules with the member turned off.
    const ToolRun piped = runToolInShell("cat d.dsl | \"$TARVOLEX\" /dev/stdin out.txt rules.cfg", dir());
    EXPECT_EQ(piped.status, 0) << piped.out;
    EXPECT_EQ(read("out.txt").substr(0, untitled.size()), untitled);
    EXPECT_EQ(convert("d.dsl", R"({"dsl_cards": true, "dsl_abbreviations": false})").substr(0, untitled.size()),
              untitled);
    EXPECT_EQ(convert("d.dsl", R"({"dsl_cards": true})").substr(0, untitled.size()), untitled);
}

struct FailureCase {
    const char* name;
    const char* abbreviationFile;
    // Empty makes the test create a directory under the file's name, so an empty file can't be
    // given as a case.
    std::string bytes;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class AbbreviationFileFailures : public testing::TestWithParam<FailureCase> {
protected:
    TempDir dir_;
};

TEST_P(AbbreviationFileFailures, EndTheRunWithOneMessageBeforeAnyEntryLine)
{
    const FailureCase& c = GetParam();
    writeFile(dir_ / "d.dsl", dictionary);
    if (c.bytes.empty())
        fs::create_directory(dir_ / c.abbreviationFile);
    else
        writeFile(dir_ / c.abbreviationFile, c.bytes);
    // The plain preset shows no meanings, yet it has to stop too: what fails is reading the file,
    // not using a title.
    for (const char* rules : {"html.cfg", "tarvolex.cfg"}) {
        const ToolRun result = runTool({"d.dsl", "out.txt", (examples / rules).string()}, dir_.path());
        EXPECT_EQ(result.status, 1) << rules;
        EXPECT_EQ(result.out, c.message + "\n") << rules;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(dir_ / "out.txt"), "") << rules;
    }
}

// The half that is left still begins as gzip data but breaks off in the middle of the stream.
std::string damagedGzip()
{
    std::string bytes = gzipBytes(repeat(abbreviations, 50));
    bytes.resize(bytes.size() / 2);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, AbbreviationFileFailures,
    testing::Values(FailureCase{"ADirectory", "d_abrv.dsl", "", "can't readd_abrv.dsl"},
                    FailureCase{"DamagedCompression", "d_abrv.dsl.dz", damagedGzip(), "can't readd_abrv.dsl.dz"},
                    FailureCase{"TooLarge", "d_abrv.dsl", repeat("n\n\tnoun\n", (std::size_t(1) << 22) / 8 + 1),
                                "The abbreviation file \"d_abrv.dsl\" holds more than 4194304 bytes, the most it may "
                                "hold"},
                    FailureCase{"CommentNeverClosed", "d_abrv.dsl", "n\n\tnoun\n{{open\nv\n\tverb\n",
                                "The comment opened on line 3 of \"d_abrv.dsl\" is never closed"},
                    FailureCase{"IncludeMissing", "d_abrv.dsl", "n\n\tnoun\n#INCLUDE \"more.dsl\"\n",
                                "can't readmore.dsl"}));

// Opening the output emptied the file, whose labels would otherwise go unexplained in silence.
TEST_F(AbbreviationFiles, ThatIsTheOutputIsRefused)
{
    write("d.dsl", dictionary);
    write("d_abrv.dsl", abbreviations);
    const ToolRun result = runTool({"d.dsl", "d_abrv.dsl", (examples / "html.cfg").string()}, dir());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "The abbreviation file \"d_abrv.dsl\" is the output file\n");
    EXPECT_EQ(read("d_abrv.dsl"), "");
}

TEST_F(AbbreviationFiles, ReadsTheFilesThatItIncludesBesideIt)
{
    fs::create_directory(dir() / "dicts");
    write("dicts/d.dsl", dictionary);
    write("dicts/d_abrv.dsl", "#INCLUDE \"more.dsl\"\nv\n\tverb\n");
    // The tool runs one level above dicts, so this file is found only when it is looked for beside
    // the file that includes it.
    write("dicts/more.dsl", abbreviations);
    const std::string out = convert("dicts/d.dsl", bareRules);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "dog  \t[m1][p title=\"noun\"]n[/p] [trn]Hund[/trn] [i]m[/i][/m]\t[m1][p title=\"verb\"]v[/p] "
              "[trn]jagen[/trn][/m]\r\n");
}

TEST_F(AbbreviationFiles, CountTheFilesTheyIncludeTowardTheirLimit)
{
    write("d.dsl", dictionary);
    write("d_abrv.dsl", abbreviations + "#INCLUDE \"more.dsl\"\n");
    // These 524288 cards of 8 bytes are exactly 4194304 bytes, which the limit allows; the bytes
    // of d_abrv.dsl take the sum past it. The message names d_abrv.dsl although this file is the
    // larger one.
    write("more.dsl", repeat("v\n\tverb\n", (std::size_t(1) << 22) / 8));
    write("rules.cfg", bareRules);
    const ToolRun run = runTool({"d.dsl", "out.txt", "rules.cfg"}, dir());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "The abbreviation file \"d_abrv.dsl\" holds more than 4194304 bytes, the most it may hold\n");
    EXPECT_EQ(read("out.txt"), "");
}

TEST(AbbreviationCheck, NamesTheFileAndNotesTheLabelsItDoesNotExplain)
{
    // One directory goes through four states: no abbreviation file, one without "v", a complete
    // one and a broken one.
    TempDir dir;
    writeFile(dir / "d.dsl", dictionary);
    writeFile(dir / "rules.cfg", bareRules);
    const ToolRun none = runRulesTool({"check", "rules.cfg", "d.dsl"}, dir.path());
    EXPECT_NE(none.out.find("d.dsl: no abbreviation file beside it, so its labels stay as written\n"),
              std::string::npos)
        << none.out;
    writeFile(dir / "d_abrv.dsl", abbreviations);
    const ToolRun found = runRulesTool({"check", "rules.cfg", "d.dsl"}, dir.path());
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_NE(found.out.find("d.dsl: its labels explained by d_abrv.dsl (3 labels)\n"), std::string::npos)
        << found.out;
    EXPECT_NE(found.out.find("d.dsl:5:1: note: 1 label of the source is not in d_abrv.dsl, so it stays as written: "
                             "\"v\"; hint: add a card for each to d_abrv.dsl"),
              std::string::npos)
        << found.out;
    // The same note that left the status at 0 above fails the run under --strict.
    EXPECT_EQ(runRulesTool({"check", "rules.cfg", "d.dsl", "--strict"}, dir.path()).status, 1);
    writeFile(dir / "d_abrv.dsl", abbreviations + "v\n\tverb\n");
    const ToolRun all = runRulesTool({"check", "rules.cfg", "d.dsl", "--strict"}, dir.path());
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(all.out.find("not in d_abrv.dsl"), std::string::npos) << all.out;
    // The error is placed in the abbreviation file, at the line where the comment opens, and not
    // in the source being checked.
    writeFile(dir / "d_abrv.dsl", "n\n\tnoun {{open\n");
    const ToolRun broken = runRulesTool({"check", "rules.cfg", "d.dsl"}, dir.path());
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find("d_abrv.dsl:2:1: error: a comment opened here is never closed"), std::string::npos)
        << broken.out;
}

} // namespace
