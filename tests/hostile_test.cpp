// Hostile and extreme inputs, run from the command line: each ends in a correct conversion or in
// one message on standard output and status 1, never on standard error, and leaves the input and
// the rule file as they were.
#include "rules/patternlimits.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The sanitized build runs many times slower. Where only the size of an input shows a fault
// (no limit of memory or text is met), it gets a tenth of it, still far beyond every buffer and
// every limit of the rules.
#ifdef TARVOLEX_SANITIZED
constexpr std::size_t sizeDivisor = 10;
#else
constexpr std::size_t sizeDivisor = 1;
#endif

struct Snapshot {
    std::uintmax_t size = 0;
    std::size_t hash = 0;
    bool operator==(const Snapshot& other) const { return size == other.size && hash == other.hash; }
};

Snapshot snapshot(const fs::path& path)
{
    const std::string bytes = readFile(path);
    return {bytes.size(), std::hash<std::string_view>()(bytes)};
}

std::string summary(long long headwords)
{
    return "Done \\(processed " + std::to_string(headwords) + " words, [0-9]+\\.[0-9]{2} sec\\)";
}

// Runs of the tool in a directory of its own on "in.dsl" and "rules.cfg", checking each time
// that the run changed neither.
class Hostile : public testing::Test {
protected:
    fs::path file(const std::string& name) const { return dir_ / name; }
    void write(const std::string& name, const std::string& bytes) const { writeFile(file(name), bytes); }
    std::string read(const std::string& name) const { return readFile(file(name)); }

    ToolRun run(const std::vector<std::string>& args, ToolLimits limits = {},
                const std::string& stdinPath = "/dev/null", const char* stdoutPath = nullptr) const
    {
        const Snapshot input = snapshot(file("in.dsl"));
        const Snapshot rules = snapshot(file("rules.cfg"));
        ToolRun result = runTool(args, dir_.path(), stdinPath, limits, stdoutPath);
        EXPECT_TRUE(snapshot(file("in.dsl")) == input) << "the input changed";
        EXPECT_TRUE(snapshot(file("rules.cfg")) == rules) << "the rule file changed";
        EXPECT_EQ(result.err, "");
        return result;
    }
    ToolRun convert(ToolLimits limits = {}) const { return run({"in.dsl", "out.txt", "rules.cfg"}, limits); }

    void expectDone(const ToolRun& result, long long headwords) const
    {
        EXPECT_TRUE(std::regex_match(result.out, std::regex(summary(headwords)))) << result.out.substr(0, 500);
        EXPECT_EQ(result.status, 0);
    }
    void expectFailure(const ToolRun& result, const std::string& out) const
    {
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(result.status, 1);
    }
    void expectParseFailure(const ToolRun& result) const
    {
        EXPECT_EQ(result.out.rfind("Failed to parse rules.cfg file\n", 0), 0u) << result.out.substr(0, 500);
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(result.out.back(), '\n');
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(read("out.txt"), "");
    }

private:
    TempDir dir_;
};

// Inputs of hundreds of megabytes and more, whose runs need gigabytes or minutes on a busy
// machine: the stress run (ctest -L stress) takes them, the default suite meets the same limits
// with small inputs where a test can lower them.
class HostileStress : public Hostile {};

// ---- Inputs ----

TEST_F(HostileStress, ALineOf200MegabytesNeedsAFewTimesItsSize)
{
    const std::size_t size = (std::size_t(200) << 20) / sizeDivisor;
    std::string input = "headword\n\t";
    input.append(size, 'a');
    input += '\n';
    write("in.dsl", input);
    input.clear();
    input.shrink_to_fit();
    write("rules.cfg", "{}");
#ifdef TARVOLEX_SANITIZED
    // The sanitizers' shadow memory needs an unlimited address space.
    const std::size_t limit = 0;
#else
    // The line, its text at two bytes a character, the text it is appended to and the bytes
    // written: six times the line is room enough, and far less than a copy per character.
    const std::size_t limit = 6 * size;
#endif
    expectDone(convert({limit}), 1);
    const std::string output = read("out.txt");
    ASSERT_EQ(output.size(), size + 13);
    EXPECT_EQ(output.substr(0, 11), "headword  \t");
    EXPECT_EQ(output.find_first_not_of('a', 11), size + 11);
    EXPECT_EQ(output.substr(size + 11), "\r\n");
}

#if QT_VERSION_MAJOR < 6
// A Qt 5 text holds at most 1073741790 characters, one per byte; a line, an entry or a rule's
// result that would pass that ends the run with a message that names the line.
const std::string textLimit = "1073741790 bytes";

// A gigabyte through the sanitizers takes minutes; the release build runs these.
#ifndef TARVOLEX_SANITIZED
// Rules that match nothing but send the entries to worker threads.
const char* const noRules[] = {"{}", R"({"word_part_replace": [["zzz", "y"]]})"};

// Both are met as the source is read, on one thread and on workers alike: the line is read no
// further than the limit, so that memory holds about as much as a text does, and the entry
// lines before them are written.
TEST_F(HostileStress, ALineLongerThanATextHolds)
{
    std::string input = "#NAME \"long\"\nfirst\n\tx\nheadword\n\t";
    input.append(std::size_t(1100) << 20, 'a');
    write("in.dsl", input + "\nnext\n");
    input.clear();
    input.shrink_to_fit();
    for (const char* rules : noRules) {
        write("rules.cfg", rules);
        expectFailure(convert({std::size_t(5) << 29}), "Line 5 is longer than " + textLimit + ", the most a line can hold\n");
        EXPECT_EQ(read("out.txt"), "first  \tx\r\n") << rules;
    }
}

TEST_F(HostileStress, AnEntryLongerThanATextHolds)
{
    const std::string line = "\t" + std::string(std::size_t(300) << 20, 'a') + "\n";
    write("in.dsl", "first\n\tx\n\n#directive\nheadword\n" + repeat(line, 4) + "next\n");
    for (const char* rules : noRules) {
        write("rules.cfg", rules);
        expectFailure(convert({std::size_t(5) << 29}),
                      "The entry of line 5 is longer than " + textLimit + ", the most an entry can hold\n");
        EXPECT_EQ(read("out.txt"), "first  \tx\r\n") << rules;
    }
}
#endif

struct GrowingRuleCase {
    const char* name;
    const char* ruleSet;
    std::string message;
};

void PrintTo(const GrowingRuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileGrowingRule : public Hostile, public testing::WithParamInterface<GrowingRuleCase> {};

// A rule that makes each of 1100 "a" a megabyte long makes any text that holds them longer than
// a text can hold, which it tells before it builds the text; the rule before it doesn't.
TEST_P(HostileGrowingRule, SaysWhichRuleMakesATextTooLong)
{
    write("rules.cfg", std::string("{\"") + GetParam().ruleSet + "\": [[\"q\", \"r\"], [\"a\", \"" +
                           std::string(1 << 20, 'x') + "\", \"regexp\"]]}");
    const std::string as(1100, 'a');
    write("in.dsl", "#NAME \"x\"\n" + as + "\n\t" + as + "\nc\n\td\n");
    expectFailure(convert(), GetParam().message + " longer than " + textLimit + ", the most a text can hold\n");
}

INSTANTIATE_TEST_SUITE_P(Rules, HostileGrowingRule, testing::Values(
    GrowingRuleCase{"Headword", "word_part_replace", "Rule 2 of \"word_part_replace\" makes line 2"},
    GrowingRuleCase{"TranslationLine", "dsl_translation_line_replace",
                    "Rule 2 of \"dsl_translation_line_replace\" makes line 3"},
    GrowingRuleCase{"Entry", "translation_part_replace", "Rule 2 of \"translation_part_replace\" makes the entry of line 2"}));
#elif !defined(TARVOLEX_SANITIZED)
// A Qt 6 text holds more than any memory: the line that Qt 5 refuses converts.
TEST_F(HostileStress, ALineOfMoreThanAGigabyteConverts)
{
    const std::size_t size = std::size_t(1100) << 20;
    std::string input = "#NAME \"long\"\nheadword\n\t";
    input.append(size, 'a');
    write("in.dsl", input + "\nnext\n");
    input.clear();
    input.shrink_to_fit();
    write("rules.cfg", "{}");
    expectDone(convert(), 2);
    const std::string output = read("out.txt");
    ASSERT_EQ(output.size(), size + 21);
    EXPECT_EQ(output.substr(0, 11), "headword  \t");
    EXPECT_EQ(output.find_first_not_of('a', 11), size + 11);
    EXPECT_EQ(output.substr(size + 11), "\r\nnext  \r\n");
}
#endif

TEST_F(Hostile, TenMillionTinyEntries)
{
    const std::size_t entries = 10'000'000 / sizeDivisor;
    write("in.dsl", "#NAME \"many\"\n" + repeat("w\n\tx\n", entries));
    write("rules.cfg", "{}");
    expectDone(convert(), static_cast<long long>(entries));
    const std::string output = read("out.txt");
    ASSERT_EQ(output.size(), entries * 7);
    EXPECT_EQ(output, repeat("w  \tx\r\n", entries));
}

#ifndef TARVOLEX_SANITIZED
// The size of a file, its first bytes and a digest of all of them, read a block at a time.
struct FileDigest {
    std::uintmax_t size = 0;
    std::string head;
    std::size_t hash = 0;
    bool operator==(const FileDigest& other) const
    {
        return size == other.size && head == other.head && hash == other.hash;
    }
};

FileDigest fileDigest(const fs::path& path)
{
    FileDigest digest;
    std::ifstream file(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
        const auto got = static_cast<std::size_t>(file.gcount());
        if (digest.size == 0)
            digest.head = block.substr(0, std::min<std::size_t>(got, 42));
        digest.size += got;
        digest.hash = digest.hash * 31 + std::hash<std::string_view>()(std::string_view(block.data(), got));
    }
    return digest;
}

// A card of a thousand headwords whose body, 64 KB of lines with "~", is rewritten for each of
// them makes 60 MB of entry lines, which go out as they are made: memory holds the card, not
// its output, on worker threads, on one thread of its own and on the reading thread. (The
// sanitizers' own memory hides the difference.) The peak of the tool's process counts the memory
// of this test's process when it starts the tool, which is why the test never holds an output.
TEST_F(Hostile, ACardOfManyHeadwordsNeedsTheMemoryOfItsSource)
{
    std::string headwords;
    for (int i = 0; i < 1000; ++i)
        headwords += "head" + std::to_string(i) + "\n";
    const std::string body = repeat("\t[m1]the meaning of ~ and its use[/m]\n", 1700);
    write("rules.cfg", R"({"dsl_cards": true, "dsl_translation_line_replace": [["[m1]", ""], ["[/m]", ""]]})");
    for (const bool tilde : {true, false}) {
        write("in.dsl", "tiny\n\tx\n");
        const long tiny = convert().peakKilobytes;
        write("in.dsl", headwords + (tilde ? body : std::regex_replace(body, std::regex("~"), "it")));
        FileDigest first;
        for (const ToolLimits limits : {ToolLimits(), ToolLimits{0, 0, true, false, true}, ToolLimits{0, 0, false}}) {
            const ToolRun result = convert(limits);
            expectDone(result, 1000);
            EXPECT_LT(result.peakKilobytes, tiny + 16 * 1024) << "threads " << limits.threads;
            const FileDigest output = fileDigest(file("out.txt"));
            EXPECT_GT(output.size, std::uintmax_t(40) << 20);
            EXPECT_EQ(output.head, tilde ? "head0  \tthe meaning of head0 and its use\tt"
                                         : "head0  \tthe meaning of it and its use\tthe ");
            if (first.size == 0)
                first = output;
            else
                EXPECT_TRUE(output == first) << "threads " << limits.threads;
        }
    }
}

// In card reading a comment, however long, and a directive's bytes past those that tell an
// include are never held. (The sources are written a piece at a time: the tool's peak counts
// this test's memory at its start.)
TEST_F(Hostile, LongCommentsAndDirectivesNeedNoMemory)
{
    write("rules.cfg", R"({"dsl_cards": true})");
    for (const bool comment : {true, false}) {
        write("in.dsl", "tiny\n\tx\n");
        const long tiny = convert().peakKilobytes;
        {
            std::ofstream source(file("in.dsl"), std::ios::binary);
            source << (comment ? "a\n\tx {{" : "#NAME \"");
            const std::string piece = comment ? repeat("a comment line {{ } }\n", 1 << 12) : std::string(1 << 16, 'n');
            for (int i = 0; i < 400; ++i)
                source << piece;
            source << (comment ? "}}y\n" : "\"\na\n\txy\n");
        }
        const ToolRun result = convert();
        expectDone(result, 1);
        EXPECT_LT(result.peakKilobytes, tiny + 16 * 1024) << "comment " << comment;
        EXPECT_EQ(read("out.txt"), comment ? "a  \tx y\r\n" : "a  \txy\r\n");
    }
}
#endif

TEST_F(Hostile, OnlyDirectivesWriteNothing)
{
    write("in.dsl", repeat("#INDEX_LANGUAGE \"English\"\r\n", 100000) + "#NAME \"x\"");
    write("rules.cfg", R"({"word_part_replace": [["", "never", "regexp"]]})");
    expectDone(convert(), 0);
    EXPECT_EQ(read("out.txt"), "");
}

// The conversion with no rules, written out plainly: lines end at LF and lose one CR at their
// end, a line's text ends at its first NUL byte, "#" lines and empty lines are skipped.
std::string convertedWithoutRules(const std::string& input, long long& headwords)
{
    std::string output;
    std::string translation;
    bool pending = false;
    headwords = 0;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r' && line.front() != '#')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const std::string text = line.substr(0, line.find('\0'));
        if (line.front() == '\t') {
            translation += text;
            continue;
        }
        if (pending)
            output += translation + "\r\n";
        output += text + "  ";
        translation.clear();
        pending = true;
        ++headwords;
    }
    if (pending)
        output += translation + "\r\n";
    return output;
}

// The entry lines of `input` when it is read as DSL cards: its headword lines, where a line that
// starts with a space is a body line, and its sub-entries, once comments are removed.
long long cardEntryLines(const std::string& input)
{
    long long entryLines = 0;
    for (CardSourceLine& line : linesWithoutComments(input)) {
        std::string& text = line.text;
        if (!text.empty() && text.front() != '#' && text.back() == '\r')
            text.pop_back();
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() != '\t' && text.front() != ' ') {
            ++entryLines;
            continue;
        }
        const std::size_t indent = text.find_first_not_of(" \t");
        if (indent != std::string::npos && text[indent] == '@' &&
            text.find_first_not_of(" \t", indent + 1) != std::string::npos)
            ++entryLines;
    }
    return entryLines;
}

TEST_F(Hostile, RandomBytesConvertByteForByte)
{
    std::mt19937 random(20240615);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string input(1 << 20, '\0');
    for (char& c : input)
        c = static_cast<char>(byte(random));
    // Enough line ends and TABs for every class of line to occur often.
    for (std::size_t i = 0; i < input.size(); i += 1 + byte(random) % 40)
        input[i] = i % 3 == 0 ? '\t' : '\n';
    input[0] = 'x';
    write("in.dsl", input);
    write("rules.cfg", "{}");
    long long headwords = 0;
    const std::string expected = convertedWithoutRules(input, headwords);
    ASSERT_GT(headwords, 1000);
    expectDone(convert(), headwords);
    EXPECT_TRUE(read("out.txt") == expected);

    // The bundled rules take random bytes too, read as cards.
    fs::copy_file(fs::path(TARVOLEX_SOURCE_DIR) / "examples" / "tarvolex.cfg", file("rules.cfg"),
                  fs::copy_options::overwrite_existing);
    expectDone(convert(), cardEntryLines(input));
}

class HostileInput : public Hostile, public testing::WithParamInterface<InputCase> {};

TEST_P(HostileInput, ConvertsWithoutRules)
{
    write("in.dsl", GetParam().input);
    write("rules.cfg", "{}");
    expectDone(convert(), GetParam().headwords);
    EXPECT_EQ(read("out.txt"), GetParam().output);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(NulBytes, HostileInput, testing::Values(
    InputCase{"StartsAHeadword", "\0abc\n\tx\n"s, "  \tx\r\n", 1},
    InputCase{"InAHeadword", "ab\0cd\n\tx\n"s, "ab  \tx\r\n", 1},
    InputCase{"StartsATranslationLine", "a\n\t\0x\n\ty\n"s, "a  \t\ty\r\n", 1},
    // (Not right after the first "#": that pair of bytes opens a UTF-16 source.)
    InputCase{"InADirective", "#x\0y\na\n"s, "a  \r\n", 1},
    InputCase{"BeforeTheCrLf", "a\0\r\n\tb\0\r\n"s, "a  \tb\r\n", 1},
    InputCase{"AloneWithoutLineEnd", "\0"s, "  \r\n", 1},
    InputCase{"Many", std::string(1000, '\0') + "\n\t" + std::string(1000, '\0'), "  \t\r\n", 1}));

// Tools that pad a compressed file to a block size write zero bytes after its last member.
INSTANTIATE_TEST_SUITE_P(Compressed, HostileInput, testing::Values(
    InputCase{"PaddedWithZeros", gzipBytes("w\n\tt\n") + std::string(1 << 20, '\0'), "w  \tt\r\n", 1}));

// With CR alone ending lines the whole file is one line, which loses its last CR: a headword
// that keeps every other byte, or a directive when it starts with "#".
INSTANTIATE_TEST_SUITE_P(CrLineEnds, HostileInput, testing::Values(
    InputCase{"OneHeadword", "a\r\tb\rc\r\td\r", "a\r\tb\rc\r\td  \r\n", 1},
    InputCase{"OneDirective", "#NAME \"x\"\ra\r\tb\r", "", 0},
    InputCase{"OneTranslationLine", "\ta\r\tb\r", "", 0},
    InputCase{"MixedWithLf", "a\r\tb\nc\r\n\td\r\r\n", "a\r\tb  \r\nc  \td\r\r\n", 2}));

// ---- Rules ----

TEST_F(Hostile, TenThousandRulesRunInOrder)
{
    // Rule i turns "k<i>" into "k<i+1>", every tenth as a regular expression: only all of them,
    // each once and in order, turn "k0" into "k10000".
    std::string rules = "{\"dsl_translation_line_replace\": [";
    for (int i = 0; i < 10000; ++i) {
        rules += i == 0 ? "" : ",\n";
        const std::string from = "k" + std::to_string(i);
        const std::string to = "k" + std::to_string(i + 1);
        rules += i % 10 == 0 ? "[\"" + from + "$\", \"" + to + "\", \"regexp\"]" : "[\"" + from + "\", \"" + to + "\"]";
    }
    rules += "]}";
    write("rules.cfg", rules);
    write("in.dsl", repeat("w\nk0\n\tk0\n", 50));
    expectDone(convert(), 100);
    EXPECT_EQ(read("out.txt"), repeat("w  \r\nk0  \tk10000\r\n", 50));
}

// Nested quantifiers make the regular expression engine try many ways to match; the run still
// ends, and gives the right result.
TEST_F(Hostile, SlowRegularExpressionsFinish)
{
    const std::string line(3000, 'a');
    write("in.dsl", "x\n\t" + line + "\n");
    for (const auto& [pattern, result] : std::vector<std::pair<std::string, std::string>>{
             {"(a*)*b", line}, {"(a+)+b", line}, {"(a|a)*b", line}, {"(a|aa)+$", "X"}}) {
        SCOPED_TRACE(pattern);
        write("rules.cfg", R"({"dsl_translation_line_replace": [[")" + pattern + R"(", "X", "regexp"]]})");
        expectDone(convert(), 1);
        EXPECT_EQ(read("out.txt"), "x  \t" + result + "\r\n");
    }
}

TEST_F(HostileStress, RuleWithA100MegabytePattern)
{
    const std::string pattern((std::size_t(100) << 20) / sizeDivisor, 'p');
    write("rules.cfg", "{\"dsl_translation_line_replace\": [[\"" + pattern + "\", \"\"], [\"a\", \"b\"]]}");
    write("in.dsl", "w\n\tpap\n");
    expectDone(convert(), 1);
    EXPECT_EQ(read("out.txt"), "w  \tpbp\r\n");
}

// QRegExp compiles a pattern recursively: a rule file may nest groups only as deep as the stack
// of every thread that runs rules allows.
TEST_F(Hostile, DeeplyNestedGroupsAreRefusedWhenLoading)
{
    const auto nested = [](int depth) { return repeat("(", depth) + "a" + repeat(")", depth); };
    write("in.dsl", "w\n\tbab\n");
    write("out.txt", "old");
    write("rules.cfg", R"({"word_part_replace": [], "dsl_translation_line_replace": [["x", "y"], [")" +
                           nested(20000) + R"(", "<\\1>", "regexp"]]})");
    expectFailure(convert(), "Wrong rule file rules.cfg: rule 2 of \"dsl_translation_line_replace\" has "
                             "groups nested more than " + std::to_string(maxPatternNesting) + " deep\n");
    EXPECT_EQ(read("out.txt"), "");

    // Lookaheads take the most stack, to compile and to match.
    write("rules.cfg", R"({"dsl_translation_line_replace": [["b)" + repeat("(?=", maxPatternNesting) +
                           "a" + repeat(")", maxPatternNesting) + R"(", "X", "regexp"]]})");
    expectDone(convert(), 1);
    EXPECT_EQ(read("out.txt"), "w  \tXab\r\n");
    // Where no worker thread can start, rules run on the reading thread, whose stack limit the
    // tool raises as far as it needs.
    write("out.txt", "");
    expectDone(convert({0, std::size_t(64) << 10, false}), 1);
    EXPECT_EQ(read("out.txt"), "w  \tXab\r\n");
}

// With a hard stack limit too low for a rule file's deepest expression, rules run on a thread
// with a stack of its own, also with one processor; where no thread can start, the run ends
// with a message instead of overflowing the stack, unless the expressions are shallow.
TEST_F(Hostile, RulesNeverOverflowALowStack)
{
    write("in.dsl", "w\n\tbab\n");
    const std::string deep = R"({"dsl_translation_line_replace": [["x", "y"], ["b)" + repeat("(?=", maxPatternNesting) +
                             "a" + repeat(")", maxPatternNesting) + R"(", "X", "regexp"]]})";
    const std::size_t stack = std::size_t(256) << 10;
    write("rules.cfg", deep);
    for (const ToolLimits limits : {ToolLimits{0, stack, true, true}, ToolLimits{0, stack, true, true, true}}) {
        expectDone(convert(limits), 1);
        EXPECT_EQ(read("out.txt"), "w  \tXab\r\n");
    }
    expectFailure(convert({0, stack, false, true}),
                  "Rule 2 of \"dsl_translation_line_replace\" nests groups 500 deep, more than a stack of 262144 "
                  "bytes holds, and no thread with a stack of 4194304 bytes can be started\n");
    write("rules.cfg", R"x({"dsl_translation_line_replace": [["(b)(?=a)", "X", "regexp"]]})x");
    expectDone(convert({0, stack, false, true}), 1);
    EXPECT_EQ(read("out.txt"), "w  \tXab\r\n");
}

// A regular expression of 100 MB is refused when the rule file is loaded: of "(" it nests too
// deep, of "a" QRegExp would take days to compile it.
TEST_F(HostileStress, RegularExpressionsOf100MegabytesAreRefused)
{
    write("in.dsl", "w\n\tpap\n");
    const std::pair<char, std::string> cases[] = {
        {'(', "has groups nested more than " + std::to_string(maxPatternNesting) + " deep"},
        {'a', "is a regular expression of more than " + std::to_string(maxPatternSize) +
                  " characters, a part repeated by {n,m} counting as often as it repeats"}};
    for (const auto& [character, reason] : cases) {
        write("rules.cfg", "{\"dsl_translation_line_replace\": [[\"" + std::string((std::size_t(100) << 20) / sizeDivisor, character) +
                               "\", \"\", \"regexp\"]]}");
        expectFailure(convert(), "Wrong rule file rules.cfg: rule 1 of \"dsl_translation_line_replace\" " +
                                     reason + "\n");
        EXPECT_EQ(read("out.txt"), "");
    }
}

TEST_F(Hostile, RuleTextsInAnyBytes)
{
    // Bytes that are no UTF-8 pass through; a NUL, escaped or not, ends a rule's text, the kind
    // "regexp\u0000junk" included.
    write("rules.cfg", "{\"dsl_translation_line_replace\": [[\"\xFF\xFE\", \"\xC3\"], "
                       "[\"an\\u0000x\", \"\\u0000\"], [\"b+\\u0000\", \"-\", \"regexp\\u0000junk\"],"
                       "[\"z\0q\", \"Z\"]]}"s);
    write("in.dsl", "w\n\tx\xFF\xFEy bbanana zz\n");
    expectDone(convert(), 1);
    EXPECT_EQ(read("out.txt"), "w  \tx\xC3y -a ZZ\r\n");
}

struct BadRuleFileCase {
    const char* name;
    std::function<std::string()> content;
};

void PrintTo(const BadRuleFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileRuleFile : public Hostile, public testing::WithParamInterface<BadRuleFileCase> {};

TEST_P(HostileRuleFile, FailsToParse)
{
    write("in.dsl", "w\n\tt\n");
    write("out.txt", "old");
    write("rules.cfg", GetParam().content());
    expectParseFailure(convert());
}

std::string bundledRules()
{
    return readFile(fs::path(TARVOLEX_SOURCE_DIR) / "examples" / "tarvolex.cfg");
}

std::string randomBytes(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    bytes[0] = '\x01';
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Content, HostileRuleFile, testing::Values(
    BadRuleFileCase{"TruncatedInAString", [] { const std::string r = bundledRules(); return r.substr(0, r.find("\\\\(")); }},
    BadRuleFileCase{"TruncatedAfterAComma", [] { const std::string r = bundledRules(); return r.substr(0, r.rfind(',') + 1); }},
    BadRuleFileCase{"Binary", [] { return randomBytes(1 << 16); }},
    BadRuleFileCase{"NestedAMillionDeep", [] { return std::string(1000000, '['); }},
    BadRuleFileCase{"ObjectsNestedAMillionDeep", [] { return repeat("{\"a\":", 1000000); }},
    BadRuleFileCase{"InvalidUtf8OutsideStrings", [] { return "{\"word_part_replace\": [\xC3\xA9]}"s; }},
    BadRuleFileCase{"HugeAndTruncated", [] { return "{\"word_part_replace\": [[\"" + std::string((std::size_t(100) << 20) / sizeDivisor, 'x'); }}));

// ---- Surroundings ----

TEST_F(Hostile, RulesRunOnTheReadingThreadWhenNoWorkerCanStart)
{
    write("in.dsl", repeat("w\n\t[m1][b]bold[/b] and <<ref>>[/m]\n", 1000));
    fs::copy_file(fs::path(TARVOLEX_SOURCE_DIR) / "examples" / "tarvolex.cfg", file("rules.cfg"));
    expectDone(convert({0, 0, false}), 1000);
    const std::string onOneThread = read("out.txt");
    expectDone(convert(), 1000);
    EXPECT_EQ(onOneThread, read("out.txt"));
    EXPECT_EQ(onOneThread.substr(0, 20), "w  bold and ref\r\nw  ");
}

TEST_F(Hostile, AStandardOutputThatTakesNothingFailsTheRun)
{
    write("in.dsl", "w\n\tt\n");
    write("rules.cfg", "{}");
    // Full, closed, and closed with standard input closed too, when the output file would be the
    // first to take its place and receive the summary.
    for (const char* stdinPath : {"/dev/null", ""}) {
        for (const char* stdoutPath : {"/dev/full", ""}) {
            SCOPED_TRACE(std::string(stdoutPath) + " with standard input " + stdinPath);
            EXPECT_EQ(run({"in.dsl", "out.txt", "rules.cfg"}, {}, stdinPath, stdoutPath).status, 1);
            EXPECT_EQ(read("out.txt"), "w  \tt\r\n");
        }
    }
    // A failure's message can't be written either; the status still tells.
    EXPECT_EQ(run({"missing.dsl", "out.txt", "rules.cfg"}, {}, "/dev/null", "/dev/full").status, 1);
}

// ---- Files ----

TEST_F(Hostile, FillingADiskSaysCantWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system for the test needs root";
    fs::create_directory(file("small"));
    if (::mount("tarvolex-test", file("small").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "can't mount a tmpfs here: " << std::strerror(errno);
    write("in.dsl", repeat("headword\n\ta translation line\n", 100000));
    write("rules.cfg", "{}");
    const ToolRun result = run({"in.dsl", "small/out.txt", "rules.cfg"});
    const std::uintmax_t written = fs::file_size(file("small/out.txt"));
    ::umount(file("small").c_str());
    expectFailure(result, "can't writesmall/out.txt\n");
    EXPECT_GT(written, 0u);
    EXPECT_LE(written, std::uintmax_t(1) << 20);
}

// An output pipe whose reader has gone fails the writes: "can't write", not SIGPIPE.
TEST_F(Hostile, AnOutputWhoseReaderHasGoneSaysCantWrite)
{
    write("in.dsl", repeat("headword\n\ta translation line\n", 100000));
    write("rules.cfg", "{}");
    ASSERT_EQ(::mkfifo(file("out.fifo").c_str(), 0600), 0);
    std::thread reader([this] {
        // Opened once the tool opens the other end; gone after the first bytes.
        const int fd = ::open(file("out.fifo").c_str(), O_RDONLY);
        char byte = 0;
        EXPECT_EQ(::read(fd, &byte, 1), 1);
        ::close(fd);
    });
    const ToolRun result = run({"in.dsl", "out.fifo", "rules.cfg"});
    reader.join();
    expectFailure(result, "can't writeout.fifo\n");
}

struct SameFileCase {
    const char* name;
    std::vector<std::string> args;
    std::string stdinName;
    std::string out;
};

void PrintTo(const SameFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileSameFile : public Hostile, public testing::WithParamInterface<SameFileCase> {};

TEST_P(HostileSameFile, RefusesToWriteOverASource)
{
    write("in.dsl", "w\n\tt\n");
    write("rules.cfg", "{}");
    fs::create_directory(file("sub"));
    fs::create_symlink("../rules.cfg", file("sub/rules-link"));
    fs::create_symlink(file("sub"), file("sub-link"));
    const std::string stdinPath = GetParam().stdinName.empty() ? "/dev/null" : file(GetParam().stdinName).string();
    expectFailure(run(GetParam().args, {}, stdinPath), GetParam().out);
    EXPECT_FALSE(fs::exists(file("out.txt")));
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileSameFile, testing::Values(
    SameFileCase{"AllThree", {"in.dsl", "in.dsl", "in.dsl"}, "", "can't writein.dsl: it is the input file\n"},
    SameFileCase{"InputThroughStdin", {"/dev/stdin", "in.dsl", "rules.cfg"}, "in.dsl",
                 "can't writein.dsl: it is the input file\n"},
    SameFileCase{"OutputThroughProcFd", {"in.dsl", "/proc/self/fd/0", "rules.cfg"}, "in.dsl",
                 "can't write/proc/self/fd/0: it is the input file\n"},
    SameFileCase{"DotSlash", {"./in.dsl", "in.dsl", "rules.cfg"}, "", "can't writein.dsl: it is the input file\n"},
    SameFileCase{"RuleFileThroughASymlink", {"in.dsl", "sub/rules-link", "rules.cfg"}, "",
                 "can't writesub/rules-link: it is the rule file\n"},
    SameFileCase{"ThroughALinkedDirectory", {"in.dsl", "sub-link/../rules.cfg", "./rules.cfg"}, "",
                 "can't writesub-link/../rules.cfg: it is the rule file\n"}));

TEST_F(Hostile, UnwritableOutputSaysCantRead)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes files and directories whatever their permission bits";
    write("in.dsl", "w\n\tt\n");
    write("rules.cfg", "{}");
    write("locked.txt", "old");
    fs::permissions(file("locked.txt"), fs::perms::owner_read);
    expectFailure(run({"in.dsl", "locked.txt", "rules.cfg"}), "can't readlocked.txt\n");
    EXPECT_EQ(read("locked.txt"), "old");
    fs::create_directory(file("closed"));
    fs::permissions(file("closed"), fs::perms::owner_read | fs::perms::owner_exec);
    expectFailure(run({"in.dsl", "closed/out.txt", "rules.cfg"}), "can't readclosed/out.txt\n");
    EXPECT_FALSE(fs::exists(file("closed/out.txt")));
}

} // namespace
