/*
 * Runs the converter as a separate process and compares its standard output, standard error, exit
 * status and output files with exact expected bytes. The Cli fixture holds a temporary directory
 * into which a test writes sources and rule files, then starts the tool there and passes the
 * captured run to expectSummary or expectFailure. The parameterised suites derive from that
 * fixture and put the same steps through tables of named cases. Tests that feed a pipe write from
 * a second thread, because a run returns only once the tool has ended.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string usage = "Wrong param count\nusage:\ntarvolex src.dsl(utf-8) dst.txt [config.cfg]\n";

// Mixes CRLF with bare LF and ends without a line break, while the expected output has CRLF after
// both entries.
const std::string sampleInput = "\xEF\xBB\xBF#NAME \"Test\"\r\n\r\nhouse\r\n\t[m1][trn]Haus[/trn][/m]\r\n"
                                "\t[m1][trn]Geb\xC3\xA4ude[/trn][/m]\r\n\r\ncat\n\t[m1]Katze[/m]";
// Traced for "house": with tags gone and TABs replaced, the two translation lines give "; Haus"
// and "; Geb\xC3\xA4ude". Joined they read "; Haus; Geb\xC3\xA4ude", and the last rule strips the
// leading "; ". Two spaces then separate the headword from the result.
const std::string sampleRules = R"({
  // tags are removed, the first TAB of each line becomes a separator
  "dsl_translation_line_replace": [["\\[/?(m\\d?|trn)\\]", "", "regexp"], ["\t", "; "]],
  "word_part_replace": [],
  "translation_part_replace": [["^; ", "", "regexp"]]
})";
const std::string sampleOutput = "house  Haus; Geb\xC3\xA4ude\r\ncat  Katze\r\n";

// Writes `bytes` into a FIFO once a reader has opened it, giving up after ten seconds so that a
// tool that never opens it fails the test instead of hanging it.
void feedFifo(const fs::path& fifo, const std::string& bytes)
{
    // 1000 attempts with a 10 ms pause make up the ten seconds; changing one number means
    // adjusting the other.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Without O_NONBLOCK this open would block until a reader appears. With it, open fails at
        // once while the FIFO has no reader, which is what lets the loop count its attempts.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            // The descriptor is back in blocking mode here, so bytes beyond the pipe's capacity
            // wait for the reader instead of causing a short write. The close that follows gives
            // the reader its end of file.
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A non-fatal failure is recorded and the function returns, so the caller's join still
    // completes.
    ADD_FAILURE() << "nobody opened " << fifo;
}

// Files in a directory of their own, and runs of the tool there.
class Cli : public testing::Test {
protected:
    fs::path file(const std::string& name) const { return dir_ / name; }
    void write(const std::string& name, const std::string& bytes) const { writeFile(file(name), bytes); }
    std::string read(const std::string& name) const { return readFile(file(name)); }
    bool exists(const std::string& name) const { return fs::exists(file(name)); }
    // Standard input defaults to /dev/null, so a tool that reads it by mistake sees end of file at
    // once rather than waiting on the terminal of whoever runs the tests.
    ToolRun run(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
                std::size_t memoryLimit = 0) const
    {
        return runTool(args, dir_.path(), stdinPath, {memoryLimit});
    }
    // Failure messages are expected on standard output, with standard error empty, so `out` has to
    // be the complete text including its final newline.
    void expectFailure(const ToolRun& run, const std::string& out) const
    {
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }
    // The word count must match exactly while the elapsed time may vary: for 2 headwords, "Done
    // (processed 2 words, 0.01 sec)" passes. regex_match covers the whole output, so extra text,
    // even a trailing newline, fails.
    void expectSummary(const ToolRun& run, int headwords) const
    {
        const std::regex summary("Done \\(processed " + std::to_string(headwords) + " words, [0-9]+\\.[0-9]{2} sec\\)");
        EXPECT_TRUE(std::regex_match(run.out, summary)) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }

private:
    // GoogleTest constructs a new fixture object for each test, so tests can reuse names such as
    // in.dsl and out.txt without seeing one another's files.
    TempDir dir_;
};

TEST_F(Cli, WrongArgumentCountPrintsUsageAndTouchesNothing)
{
    write("in.dsl", sampleInput);
    // Covers zero, one and four arguments, the counts next to the accepted two and three. The
    // first element spells out its type because the element type of a braced list can't be deduced
    // from nested braces alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"in.dsl"}, {"in.dsl", "out.txt", "r.cfg", "more"}}) {
        expectFailure(run(args), usage);
        EXPECT_FALSE(exists("out.txt"));
        EXPECT_FALSE(exists("more"));
    }
}

TEST_F(Cli, ConvertsWithTheNamedRuleFile)
{
    write("in.dsl", sampleInput);
    write("rules.cfg", sampleRules);
    expectSummary(run({"in.dsl", "out.txt", "rules.cfg"}), 2);
    EXPECT_EQ(read("out.txt"), sampleOutput);
    // The source must come through a conversion unchanged.
    EXPECT_EQ(read("in.dsl"), sampleInput);
}

TEST_F(Cli, ReadsTarvolexCfgWhenNoRuleFileIsNamed)
{
    write("in.dsl", sampleInput);
    // The tool runs in the fixture's directory, so the default rule file is found relative to the
    // working directory.
    write("tarvolex.cfg", sampleRules);
    expectSummary(run({"in.dsl", "out.txt"}), 2);
    EXPECT_EQ(read("out.txt"), sampleOutput);
}

TEST_F(Cli, ReplacesAnExistingOutputFile)
{
    write("in.dsl", sampleInput);
    write("rules.cfg", sampleRules);
    // The old content is far longer than the new output, so a tool that overwrote it without
    // truncating would leave a tail of x characters and fail the comparison.
    write("out.txt", std::string(100000, 'x'));
    expectSummary(run({"in.dsl", "out.txt", "rules.cfg"}), 2);
    EXPECT_EQ(read("out.txt"), sampleOutput);
}

// Output named /dev/stdout: the entry lines go where standard output already goes, appended
// where it was opened for appending, and no summary follows them.
struct StandardOutputCase {
    const char* name;
    std::string command;
    // Content of out.txt before the command runs. It is also the expected prefix of the result, so
    // a case whose redirection truncates the file has to leave it empty.
    std::string before;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// reports. The suites here are instantiated without a name generator, so the tests themselves are
// numbered only.
void PrintTo(const StandardOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliStandardOutput : public Cli, public testing::WithParamInterface<StandardOutputCase> {};

TEST_P(CliStandardOutput, WritesTheEntryLinesAndNoSummary)
{
    write("in.dsl", sampleInput);
    write("rules.cfg", sampleRules);
    write("out.txt", GetParam().before);
    const ToolRun result = runToolInShell(GetParam().command, file("."));
    EXPECT_EQ(result.status, 0);
    // The command sends the tool's output into out.txt itself, so nothing may reach the stream
    // captured from the shell.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read("out.txt"), GetParam().before + sampleOutput);
}

// SameFileByName gives the output by its ordinary name while standard output is redirected to the
// same file. The summary must be dropped there too, or it would end up among the entry lines.
INSTANTIATE_TEST_SUITE_P(
    Redirections, CliStandardOutput,
    testing::Values(
        StandardOutputCase{"RedirectedFile", R"("$TARVOLEX" in.dsl /dev/stdout rules.cfg > out.txt)", ""},
        StandardOutputCase{"AppendedFile", R"("$TARVOLEX" in.dsl /dev/stdout rules.cfg >> out.txt)", "kept\n"},
        StandardOutputCase{"Pipe", R"("$TARVOLEX" in.dsl /dev/stdout rules.cfg | cat > out.txt)", ""},
        StandardOutputCase{"SameFileByName", R"("$TARVOLEX" in.dsl out.txt rules.cfg > out.txt)", ""}));

TEST_F(Cli, StandardOutputStillCarriesAFailureMessage)
{
    write("in.dsl", sampleInput);
    // The rule is a plain string where an array is required, so the run fails after the source and
    // the output have been opened.
    write("rules.cfg", R"({"word_part_replace": ["x"]})");
    const ToolRun toFile = run({"in.dsl", "out.txt", "rules.cfg"});
    // Fatal on purpose: the text of this run is the expected value below, and it means nothing
    // unless the run failed.
    ASSERT_EQ(toFile.status, 1);
    // expectFailure wants status 1 although cat ends the pipeline, so the shell helper has to
    // report the tool's own failure rather than cat's success.
    const ToolRun result = runToolInShell(R"("$TARVOLEX" in.dsl /dev/stdout rules.cfg | cat)", file("."));
    expectFailure(result, toFile.out);
}

TEST_F(Cli, StandardOutputOnATerminalShowsTheEntriesAlone)
{
    write("in.dsl", sampleInput);
    write("rules.cfg", sampleRules);
    const ToolRun result = runToolOnTerminal({"in.dsl", "/dev/stdout", "rules.cfg"}, file("."));
    EXPECT_EQ(result.status, 0);
    // The comparison is with what terminalScreen makes of the captured bytes, hence bare line
    // feeds where sampleOutput has CRLF.
    EXPECT_EQ(terminalScreen(result.out), "house  Haus; Geb\xC3\xA4ude\ncat  Katze\n");
}

class CliInput : public Cli, public testing::WithParamInterface<InputCase> {};

TEST_P(CliInput, ConvertsWithoutRules)
{
    write("in.dsl", GetParam().input);
    // With no rules an entry is the headword, two spaces and the translation line as it stands,
    // TAB included: "a\n\tb\n" becomes "a  \tb\r\n".
    write("rules.cfg", "{}");
    expectSummary(run({"in.dsl", "out.txt", "rules.cfg"}), GetParam().headwords);
    EXPECT_EQ(read("out.txt"), GetParam().output);
}

// A headword without a translation still counts and keeps its two spaces, while lines starting
// with # add nothing to the count. The literal is split before "a" in two cases because a is a hex
// digit and would otherwise be read as part of the \xBF or \xBB escape.
INSTANTIATE_TEST_SUITE_P(ByteOrderMark, CliInput, testing::Values(
    InputCase{"MarkIsSkipped", "\xEF\xBB\xBF#x\na\n\tb\n", "a  \tb\r\n", 1},
    InputCase{"MarkBeforeAHeadword", "\xEF\xBB\xBF" "a\n", "a  \r\n", 1},
    InputCase{"IncompleteMarkIsText", "\xEF\xBB" "a\n\tb\n", "\xEF\xBB" "a  \tb\r\n", 1},
    InputCase{"OnlyTheMark", "\xEF\xBB\xBF", "", 0},
    InputCase{"EmptyInput", "", "", 0},
    InputCase{"TwoBytes", "a\n", "a  \r\n", 1},
    InputCase{"OnlyDirectives", "#NAME \"x\"\r\n#INDEX_LANGUAGE \"English\"\r\n", "", 0}));

// The last character before [/m] takes four bytes in UTF-8 and a surrogate pair in UTF-16, so the
// UTF-16 cases cover pairs as well. Byte 30, where GzipMembers splits the text, falls between "Ha"
// and "us"; editing the text before it moves that cut.
const std::string dictionary = "#NAME \"Test\"\r\n\r\nhouse\r\n\t[m1]Haus, Geb\xC3\xA4ude \xF0\x9F\x8F\xA0[/m]\r\n\r\ncat\n\tKatze";
const std::string dictionaryOutput = "house  \t[m1]Haus, Geb\xC3\xA4ude \xF0\x9F\x8F\xA0[/m]\r\ncat  \tKatze\r\n";

// Compressed and UTF-16 sources convert as their UTF-8 text does; UTF-8 sources stay byte for byte.
INSTANTIATE_TEST_SUITE_P(Encodings, CliInput, testing::Values(
    InputCase{"Gzip", gzipBytes(dictionary), dictionaryOutput, 2},
    InputCase{"GzipMembers", gzipBytes(dictionary.substr(0, 30)) + gzipBytes(dictionary.substr(30)), dictionaryOutput, 2},
    InputCase{"Utf16LittleEndianWithMark", "\xFF\xFE" + utf16Bytes(dictionary), dictionaryOutput, 2},
    InputCase{"Utf16LittleEndianWithoutMark", utf16Bytes(dictionary), dictionaryOutput, 2},
    InputCase{"Utf16BigEndianWithMark", "\xFE\xFF" + utf16Bytes(dictionary, true), dictionaryOutput, 2},
    InputCase{"Utf16BigEndianWithoutMark", utf16Bytes(dictionary, true), dictionaryOutput, 2},
    InputCase{"GzipOfUtf16", gzipBytes("\xFF\xFE" + utf16Bytes(dictionary)), dictionaryOutput, 2},
    InputCase{"Utf16BadEnding", utf16Bytes("#\na\n\tb") + "\x3D\xD8" "c", "a  \tb\xEF\xBF\xBD\xEF\xBF\xBD\r\n", 1},
    InputCase{"Utf8BytesOfAnyValue", "#\na\xFF\xFE\n\t\x1F\x8B\xFE\xFF\x80\r\n", "a\xFF\xFE  \t\x1F\x8B\xFE\xFF\x80\r\n", 1}));

struct DamageCase {
    const char* name;
    std::string source;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliDamagedInput : public Cli, public testing::WithParamInterface<DamageCase> {};

TEST_P(CliDamagedInput, SaysCantRead)
{
    write("in.dsl.gz", GetParam().source);
    write("rules.cfg", "{}");
    // The path follows "can't read" directly, without a space, and messages are compared byte for
    // byte.
    expectFailure(run({"in.dsl.gz", "out.txt", "rules.cfg"}), "can't readin.dsl.gz\n");
}

// Must stay below `dictionary`: objects in one source file are initialised in the order of their
// definitions, and this one reads the other while being built.
const std::string compressedDictionary = gzipBytes(dictionary);

// A gzip member ends with a checksum and a length. Truncated drops only the last byte of that
// trailer, so the run must fail even though the compressed text is complete. The last two cases
// start with an intact member, showing that a good beginning doesn't excuse what follows it.
INSTANTIATE_TEST_SUITE_P(Gzip, CliDamagedInput, testing::Values(
    DamageCase{"Corrupt", compressedDictionary.substr(0, 20) + "\xFF" + compressedDictionary.substr(21)},
    DamageCase{"Truncated", compressedDictionary.substr(0, compressedDictionary.size() - 1)},
    DamageCase{"TruncatedEarly", compressedDictionary.substr(0, 15)},
    DamageCase{"SecondMemberTruncated", compressedDictionary + gzipBytes("x").substr(0, 12)},
    DamageCase{"TrailingGarbage", compressedDictionary + "\n"}));

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliOpenFailure : public Cli, public testing::WithParamInterface<FailureCase> {};

// Nothing is created when the input or the output can't be opened.
TEST_P(CliOpenFailure, SaysCantReadAndCreatesNothing)
{
    write("in.dsl", sampleInput);
    write("rules.cfg", sampleRules);
    // One directory serves as the input in one case and as the output in another.
    fs::create_directory(file("folder"));
    expectFailure(run(GetParam().args), GetParam().out);
    // Even a bad input leaves no output file, so the input has to be opened before the output is
    // created. Rule files are read later still, which is why the CliRuleFile cases expect an
    // emptied output instead.
    EXPECT_FALSE(exists("out.txt"));
    EXPECT_FALSE(exists("missing"));
    EXPECT_TRUE(fs::is_empty(file("folder")));
    EXPECT_EQ(read("in.dsl"), sampleInput);
}

INSTANTIATE_TEST_SUITE_P(Endings, CliOpenFailure, testing::Values(
    FailureCase{"MissingInput", {"nothing.dsl", "out.txt", "rules.cfg"}, "can't readnothing.dsl\n"},
    FailureCase{"InputIsADirectory", {"folder", "out.txt", "rules.cfg"}, "can't readfolder\n"},
    FailureCase{"OutputInAMissingDirectory", {"in.dsl", "missing/out.txt", "rules.cfg"},
                "can't readmissing/out.txt\n"},
    FailureCase{"OutputIsADirectory", {"in.dsl", "folder", "rules.cfg"}, "can't readfolder\n"}));

struct RuleFileCase {
    const char* name;
    std::string content;
    std::string out;
};

void PrintTo(const RuleFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliRuleFile : public Cli, public testing::WithParamInterface<RuleFileCase> {};

// A rule file that can't be used leaves the output created and empty, even if it held data.
TEST_P(CliRuleFile, FailsAndLeavesTheOutputEmpty)
{
    write("in.dsl", sampleInput);
    // Earlier content makes the check meaningful: it proves that the output was truncated, not
    // merely never written.
    write("out.txt", "old content");
    write("rules.cfg", GetParam().content);
    expectFailure(run({"in.dsl", "out.txt", "rules.cfg"}), GetParam().out);
    EXPECT_EQ(read("out.txt"), "");
    EXPECT_EQ(read("rules.cfg"), GetParam().content);
}

// Columns count from 1. In BadEscape, column 25 is the opening quote of the string and column 28
// the character after \q; in CommentAfterRule, column 30 is the first slash of the comment. Rules
// are numbered from 1 as well, and only the first bad one is reported. A byte-order mark, skipped
// in a source, is a syntax error here.
INSTANTIATE_TEST_SUITE_P(Endings, CliRuleFile, testing::Values(
    RuleFileCase{"Empty", "",
                 "Failed to parse rules.cfg file\n* Line 1, Column 1\n"
                 "  Syntax error: value, object or array expected.\n"},
    RuleFileCase{"ByteOrderMark", "\xEF\xBB\xBF{}",
                 "Failed to parse rules.cfg file\n* Line 1, Column 1\n"
                 "  Syntax error: value, object or array expected.\n"},
    RuleFileCase{"BadEscape", "{\"word_part_replace\": [[\"\\q\"]]}",
                 "Failed to parse rules.cfg file\n* Line 1, Column 25\n  Bad escape sequence in string\n"
                 "See Line 1, Column 28 for detail.\nHint: in JSON a backslash is written \\\\, so the regular expression \\[ex\\] is written "
                 "\"\\\\[ex\\\\]\" in the rule file.\n"},
    RuleFileCase{"CommentAfterRule", "{\"word_part_replace\": [[\"a\"] // x\n]}",
                 "Failed to parse rules.cfg file\n* Line 1, Column 30\n"
                 "  Missing ',' or ']' in array declaration\nHint: nothing is missing, but a comment may only stand where a value or a member may begin, "
                 "and this one follows a value; move it after the ',' that follows the value, or, after the last "
                 "one, to the line above that value.\n"},
    RuleFileCase{"TooDeep", "{\"x\": " + std::string(2000, '[') + "}",
                 "Failed to parse rules.cfg file\n  Arrays and objects are nested more than 1000 deep.\n"},
    RuleFileCase{"RuleIsAString", "{\"word_part_replace\": [\"a\", \"b\"]}",
                 "Wrong rule file rules.cfg: rule 1 of \"word_part_replace\" is a string, not an array "
                 "such as [\"pattern\", \"replacement\", \"regexp\", false]\n"}));

TEST_F(Cli, MissingRuleFileSaysCantReadAndLeavesTheOutputEmpty)
{
    write("in.dsl", sampleInput);
    write("out.txt", "old content");
    fs::create_directory(file("folder"));
    // With no third argument the message names the default file, so a missing tarvolex.cfg is an
    // error and not the same as having no rules.
    expectFailure(run({"in.dsl", "out.txt"}), "can't readtarvolex.cfg\n");
    EXPECT_EQ(read("out.txt"), "");
    expectFailure(run({"in.dsl", "out.txt", "none.cfg"}), "can't readnone.cfg\n");
    expectFailure(run({"in.dsl", "out.txt", ""}), "can't read\n");
    expectFailure(run({"in.dsl", "out.txt", "folder"}), "can't readfolder\n");
    EXPECT_EQ(read("out.txt"), "");
}

TEST_F(Cli, UnreadableFilesSayCantRead)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permission bits";
    write("in.dsl", sampleInput);
    write("rules.cfg", sampleRules);
    fs::permissions(file("in.dsl"), fs::perms::none);
    expectFailure(run({"in.dsl", "out.txt", "rules.cfg"}), "can't readin.dsl\n");
    // Has to come before the second run, which gets as far as creating the output.
    EXPECT_FALSE(exists("out.txt"));
    // The input becomes readable again so that the next run gets past it and stops at the rule
    // file.
    fs::permissions(file("in.dsl"), fs::perms::owner_read);
    fs::permissions(file("rules.cfg"), fs::perms::none);
    expectFailure(run({"in.dsl", "out.txt", "rules.cfg"}), "can't readrules.cfg\n");
}

TEST_F(Cli, FullDiskSaysCantWrite)
{
    std::string input;
    for (int i = 0; i < 20000; ++i)
        input += "word" + std::to_string(i) + "\n\ttranslation\n";
    write("in.dsl", input);
    write("rules.cfg", "{}");
    // Writes to /dev/full fail with "no space left on device". The input is about 450 KB, enough
    // for the failure to show while entries are still being written.
    expectFailure(run({"in.dsl", "/dev/full", "rules.cfg"}), "can't write/dev/full\n");
    // Also when everything fits the buffer and the failure shows only at the end.
    write("small.dsl", "a\n");
    expectFailure(run({"small.dsl", "/dev/full", "rules.cfg"}), "can't write/dev/full\n");
    // And with rules, whose batches of entries are rewritten on worker threads.
    for (int i = 0; i < 150000; ++i)
        input += "word" + std::to_string(i) + "\n\ttranslation\n";
    // The loop appends to the earlier text, so the source now holds 170,000 entries, close to 4
    // MB.
    write("in.dsl", input);
    write("rules.cfg", R"({"word_part_replace": [["word", "w"]]})");
    expectFailure(run({"in.dsl", "/dev/full", "rules.cfg"}), "can't write/dev/full\n");
}

// Here the open succeeds and the first read fails, unlike the cases where the input can't be
// opened at all.
TEST_F(Cli, ReadErrorSaysCantRead)
{
    write("rules.cfg", "{}");
    // Reading a process's memory from address 0 fails with EIO.
    expectFailure(run({"/proc/self/mem", "out.txt", "rules.cfg"}), "can't read/proc/self/mem\n");
}

TEST_F(Cli, ExhaustedMemoryIsOneMessage)
{
#ifdef TARVOLEX_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
#endif
    // Reading a 100 MB line needs more memory than the limit leaves; small inputs fit in it.
    write("in.dsl", std::string(100 << 20, 'a'));
    write("small.dsl", sampleInput);
    write("rules.cfg", "{}");
    const std::size_t limit = std::size_t(200) << 20;
    // A control run under the same limit: if the limit alone stopped the tool from working, this
    // would fail first and the next expectation would prove nothing.
    expectSummary(run({"small.dsl", "small.txt", "rules.cfg"}, "/dev/null", limit), 2);
    expectFailure(run({"in.dsl", "out.txt", "rules.cfg"}, "/dev/null", limit), "out of memory\n");
}

TEST_F(Cli, RefusesToOverwriteTheInputOrTheRuleFile)
{
    write("in.dsl", sampleInput);
    write("tarvolex.cfg", sampleRules);
    fs::create_directory(file("sub"));
    // The symbolic and the hard link give the sources second names, so comparing path strings
    // isn't enough to pass; the tool has to recognise the same file behind different names.
    fs::create_symlink(file("in.dsl"), file("link.dsl"));
    fs::create_hard_link(file("tarvolex.cfg"), file("sub/hard.cfg"));

    expectFailure(run({"in.dsl", "in.dsl"}), "can't writein.dsl: it is the input file\n");
    // The message repeats the output path as it was typed, not a resolved form.
    expectFailure(run({"in.dsl", "./sub/../link.dsl"}), "can't write./sub/../link.dsl: it is the input file\n");
    expectFailure(run({"link.dsl", "in.dsl", "tarvolex.cfg"}), "can't writein.dsl: it is the input file\n");
    // No rule file is named in this run, so the default one must be protected too.
    expectFailure(run({"in.dsl", "tarvolex.cfg"}), "can't writetarvolex.cfg: it is the rule file\n");
    expectFailure(run({"in.dsl", "sub/hard.cfg"}), "can't writesub/hard.cfg: it is the rule file\n");
    // Both sources are intact after five refused runs, so the check has to happen before the
    // output is opened for truncation.
    EXPECT_EQ(read("in.dsl"), sampleInput);
    EXPECT_EQ(read("tarvolex.cfg"), sampleRules);
    // The input may well serve as its own rule file; only writing over a source is refused.
    write("both", "{}");
    // As rules, "{}" is an empty object; as a source, it is one line holding the headword "{}",
    // hence a count of 1.
    expectSummary(run({"both", "out.txt", "both"}), 1);
    EXPECT_EQ(read("out.txt"), "{}  \r\n");
}

TEST_F(Cli, ReadsInputAndRuleFileFromPipes)
{
    write("in.dsl", sampleInput);
    ASSERT_EQ(::mkfifo(file("rules.fifo").c_str(), 0600), 0);
    // The writer needs its own thread: the tool waits for the rules while this thread waits for
    // the tool. The join comes before the output is checked, and a std::thread destroyed unjoined
    // would terminate the program.
    std::thread writer([&] { feedFifo(file("rules.fifo"), sampleRules); });
    expectSummary(run({"/dev/stdin", "out.txt", "rules.fifo"}, file("in.dsl").string()), 2);
    writer.join();
    EXPECT_EQ(read("out.txt"), sampleOutput);

    ASSERT_EQ(::mkfifo(file("in.fifo").c_str(), 0600), 0);
    write("rules.cfg", sampleRules);
    // This time the source comes from the FIFO. A pipe can't be rewound, so bytes the tool looks
    // at to recognise the format must still be converted.
    std::thread inputWriter([&] { feedFifo(file("in.fifo"), sampleInput); });
    expectSummary(run({"in.fifo", "piped.txt", "rules.cfg"}), 2);
    inputWriter.join();
    EXPECT_EQ(read("piped.txt"), sampleOutput);
}

TEST_F(Cli, ReadsCompressedAndUtf16InputFromPipes)
{
    write("rules.cfg", "{}");
    // Standard input is a pipe, as in "zcat | tarvolex /dev/stdin ...".
    int ends[2];
    // O_CLOEXEC keeps the tool from inheriting the write end. If it held a copy, its standard
    // input would never reach end of file and the run would hang.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::thread pipeWriter([&] {
        const std::string bytes = gzipBytes("\xFF\xFE" + utf16Bytes(dictionary));
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
    });
    // The /dev/fd path hands the read end over as standard input, so this process has to keep that
    // descriptor open until the run is over.
    expectSummary(run({"/dev/stdin", "out.txt", "rules.cfg"}, "/dev/fd/" + std::to_string(ends[0])), 2);
    pipeWriter.join();
    ::close(ends[0]);
    EXPECT_EQ(read("out.txt"), dictionaryOutput);

    ASSERT_EQ(::mkfifo(file("in.fifo").c_str(), 0600), 0);
    // Big-endian UTF-16 without a mark has to be recognised from the text itself, here on a stream
    // that can't be read twice.
    std::thread utf16Writer([&] { feedFifo(file("in.fifo"), utf16Bytes(dictionary, true)); });
    expectSummary(run({"in.fifo", "fifo.txt", "rules.cfg"}), 2);
    utf16Writer.join();
    EXPECT_EQ(read("fifo.txt"), dictionaryOutput);

    // The FIFO can be reused because the previous writer has been joined and has closed its end.
    // The 40 bytes are a gzip member cut short.
    std::thread damagedWriter([&] { feedFifo(file("in.fifo"), compressedDictionary.substr(0, 40)); });
    expectFailure(run({"in.fifo", "damaged.txt", "rules.cfg"}), "can't readin.fifo\n");
    damagedWriter.join();
}

// With "unicode" a source is read in the code page its header names, unless it is UTF-16 or
// begins with a UTF-8 byte-order mark; the output is UTF-8.
TEST_F(Cli, ReadsTheSourcesCodePageUnlessItIsMarkedAsUnicode)
{
    // The whitespace rule makes each run of whitespace one space, so the TAB before the
    // translation becomes the third space after the headword, and the double space between the two
    // words shrinks to one.
    write("rules.cfg", R"({"unicode": true, "dsl_translation_line_replace": [["\\s+", " ", "regexp"]]})");
    const std::string source = "#SOURCE_CODE_PAGE \"Cyrillic\"\r\na\xE0\r\n\t\xEC\xE5\xF5  \xF5\xEB\xE5\xE1\r\n";
    write("cp1251.dsl", source);
    // The mark wins over the header: the same bytes stay as they are, although \xE0 and the others
    // aren't valid UTF-8 here. In cp1251.dsl that \xE0 becomes \xD0\xB0.
    write("marked.dsl", "\xEF\xBB\xBF" + source);
    write("utf16.dsl", "\xFF\xFE" + utf16Bytes("#SOURCE_CODE_PAGE \"Cyrillic\"\r\na\xD0\xB0\r\n"));
    // The s suffix makes the second members std::string, so the three pairs share one type, as a
    // braced list in a range-for requires.
    for (const auto& [input, output] : {std::pair{"cp1251.dsl", "a\xD0\xB0   \xD0\xBC\xD0\xB5\xD1\x85 \xD1\x85\xD0\xBB\xD0\xB5\xD0\xB1\r\n"s},
                                        std::pair{"marked.dsl", "a\xE0   \xEC\xE5\xF5 \xF5\xEB\xE5\xE1\r\n"s},
                                        std::pair{"utf16.dsl", "a\xD0\xB0  \r\n"s}}) {
        expectSummary(run({input, "out.txt", "rules.cfg"}), 1);
        EXPECT_EQ(read("out.txt"), output) << input;
    }
}

// With card reading, an include reads the file it names where it stands, relative to the file that
// names it, "\" a separator and a drive letter dropped for the last part; each file compressed,
// UTF-16 or UTF-8 as the source may be.
TEST_F(Cli, IncludesFilesBesideTheFileThatNamesThem)
{
    write("cards.cfg", R"({"dsl_cards": true})");
    fs::create_directories(file("dict/parts"));
    write("dict/main.dsl", "#NAME \"m\"\r\n#INCLUDE \"parts\\a.dsl\"\r\n\r\nhello\r\n\t\xD0\xBF\xD1\x80\xD0\xB8\r\n"
                           "#INCLUDE \"C:\\Dicts\\z.dsl\"\r\n");
    // The nested include is resolved from dict/parts, so "..\b.dsl.dz" means dict/b.dsl.dz. The
    // entries therefore come out as a, b, hello, z: each include is expanded where it stands,
    // which makes 4 words.
    write("dict/parts/a.dsl", "\xFF\xFE" + utf16Bytes("a\n\tfrom a\n#INCLUDE \"..\\b.dsl.dz\"\n"));
    write("dict/b.dsl.dz", gzipBytes("b\n\tfrom b\n"));
    write("dict/z.dsl", "\xEF\xBB\xBFz\n\tfrom z\n");
    expectSummary(run({"dict/main.dsl", "out.txt", "cards.cfg"}), 4);
    EXPECT_EQ(read("out.txt"), "a  \tfrom a\r\nb  \tfrom b\r\nhello  \t\xD0\xBF\xD1\x80\xD0\xB8\r\nz  \tfrom z\r\n");

    // Standard input names its includes relative to the current directory.
    write("in.dsl", "#INCLUDE \"dict/z.dsl\"\n");
    expectSummary(run({"/dev/stdin", "stdin.txt", "cards.cfg"}, file("in.dsl").string()), 1);
    EXPECT_EQ(read("stdin.txt"), "z  \tfrom z\r\n");

    // Read line by line, an include is a directive like any other.
    write("lines.cfg", "{}");
    // Only "hello" is left to count, since both #INCLUDE lines are skipped.
    expectSummary(run({"dict/main.dsl", "lines.txt", "lines.cfg"}), 1);
}

struct SourceFailureCase {
    const char* name;
    std::string source;
    // Kept without the final newline, which the test adds.
    std::string message;
    std::string output;
};

void PrintTo(const SourceFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSourceFailure : public Cli, public testing::WithParamInterface<SourceFailureCase> {};

// A source that can't be read whole ends the run at the line that stops it, after the entry lines
// finished before, with a message that names the line and, in an included file, that file.
TEST_P(CliSourceFailure, NamesTheLineAndKeepsTheEntryLinesBefore)
{
    const SourceFailureCase& c = GetParam();
    // The rule turns x into y in headwords only, so the translation "x" in the expected outputs
    // must survive.
    write("cards.cfg", R"({"dsl_cards": true, "word_part_replace": [["x", "y"]]})");
    fs::create_directories(file("sub"));
    write("sub/open.dsl", "in\n\tsub\nopen\n\t{{ never closed\n");
    // Leads back to main.dsl, which makes a cycle when main.dsl includes this file. The two use
    // different relative paths, so the check can't rest on the spelling of the names.
    write("sub/loop.dsl", "#INCLUDE \"..\\main.dsl\"\n");
    write("sub/damaged.dsl.dz", gzipBytes("c\n\tz\n").substr(0, 12));
    write("main.dsl", c.source);
    expectFailure(run({"main.dsl", "out.txt", "cards.cfg"}), c.message + "\n");
    EXPECT_EQ(read("out.txt"), c.output);
}

// An entry is written only once it is complete. In UnclosedComment the comment opens inside the
// translation of "one", so nothing is written; one entry later, "one" is already finished and
// stays. Paths in messages are spelled as in the #INCLUDE line, backslashes included.
INSTANTIATE_TEST_SUITE_P(Cards, CliSourceFailure, testing::Values(
    SourceFailureCase{"UnclosedComment", "one\n\tfirst {{ typo here\ntwo\n\tsecond\nthree\n\tthird\n",
                      "The comment opened on line 2 is never closed", ""},
    SourceFailureCase{"UnclosedCommentAfterAHeadword", "one\n\tfirst\ntwo {{ typo\n\tsecond\n",
                      "The comment opened on line 3 is never closed", "one  \tfirst\r\n"},
    SourceFailureCase{"UnclosedCommentInAnIncludedFile", "a\n\tx\n#INCLUDE \"sub/open.dsl\"\n",
                      "The comment opened on line 4 of \"sub/open.dsl\" is never closed", "a  \tx\r\nin  \tsub\r\n"},
    SourceFailureCase{"MissingInclude", "a\n\tx\n#INCLUDE \"gone.dsl\"\nb\n\ty\n", "can't readgone.dsl",
                      "a  \tx\r\n"},
    SourceFailureCase{"DamagedInclude", "a\n\tx\n#INCLUDE \"sub/damaged.dsl.dz\"\nb\n", "can't readsub/damaged.dsl.dz",
                      "a  \tx\r\n"},
    SourceFailureCase{"IncludeOfADirectory", "#INCLUDE \"sub\"\n", "can't readsub", ""},
    SourceFailureCase{"IncludeCycle", "a\n\tx\n#INCLUDE \"sub\\loop.dsl\"\n",
                      "Line 1 of \"sub\\loop.dsl\" includes \"..\\main.dsl\", a file already being read",
                      "a  \tx\r\n"},
    // Opening the output emptied it: read, its text would be lost without a word.
    SourceFailureCase{"IncludeOfTheOutput", "a\n\tx\n#INCLUDE \"out.txt\"\nb\n\ty\n",
                      "Line 3 includes \"out.txt\", the output file", "a  \tx\r\n"}));

TEST_F(Cli, ConvertsTheBundledSample)
{
    const fs::path examples = fs::path(TARVOLEX_SOURCE_DIR) / "examples";
    // The tool runs in the temporary directory, so TARVOLEX_SOURCE_DIR has to be an absolute path
    // for it and this process to find the same files. The summary isn't checked, so the sample can
    // grow without a word count to update here.
    const ToolRun result = run({(examples / "sample.dsl").string(), "sample.txt", (examples / "tarvolex.cfg").string()});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read("sample.txt"), readFile(examples / "sample.expected.txt"));
}

} // namespace
