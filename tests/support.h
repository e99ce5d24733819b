#pragma once

#include <json/value.h>

#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

// Hands its bytes out one at a time, as a slow pipe may, so that every read of a source ends
// after one byte and every line, a directive too, arrives in pieces.
class TrickleSource : public std::streambuf {
public:
    explicit TrickleSource(const std::string& bytes) : bytes_(bytes) {}

protected:
    int_type underflow() override
    {
        if (next_ == bytes_.size())
            return traits_type::eof();
        char* at = bytes_.data() + next_++;
        setg(at, at, at + 1);
        return traits_type::to_int_type(*at);
    }

private:
    std::string bytes_;
    std::size_t next_ = 0;
};

// A directory of its own for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// `bytes` compressed as one gzip member, as gzip and dictzip write them.
std::string gzipBytes(const std::string& bytes);

// UTF-8 text in UTF-16, little-endian or big-endian, without a byte-order mark.
std::string utf16Bytes(const std::string& utf8, bool bigEndian = false);

// Parses JSON text of a rule document or rule set, failing the test if it doesn't parse.
Json::Value parseJson(const std::string& text);

// `piece` written `times` times in a row.
std::string repeat(const std::string& piece, std::size_t times);

// The bytes `text` becomes under a rule set, rewritten with the rules as read afresh and as
// prepared once; the test fails where the two differ.
std::string rewrite(const Json::Value& rules, const std::string& text);

// The same in the Unicode mode: the text and the rules' strings are UTF-8, and so is the result.
std::string rewriteUnicode(const Json::Value& rules, const std::string& text);
// A line of a source read as DSL cards, and whether a comment was removed from it.
struct CardSourceLine {
    std::string text;
    bool commented = false;
};

// The lines of `source` with its comments removed, as plainly as can be: "{{" that no backslash
// escapes to the next "}}", across lines.
std::vector<CardSourceLine> linesWithoutComments(const std::string& source);

// A source converted without rules: its bytes, the output expected and the headword count.
struct InputCase {
    const char* name;
    std::string input;
    std::string output;
    int headwords;
};

void PrintTo(const InputCase& c, std::ostream* os);

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    // The most memory the process held at once (its peak resident set), in kilobytes.
    long peakKilobytes = 0;
};

// Limits of the tool's process: its address space and the soft limit of its stack, in bytes (0
// leaves a limit as it is), the hard limit of its stack too when `hardStack` is set, whether it
// may start threads, and whether it may run on one processor only.
struct ToolLimits {
    std::size_t addressSpace = 0;
    std::size_t stack = 0;
    bool threads = true;
    bool hardStack = false;
    bool oneProcessor = false;
};

// Runs the built tool with `args` in directory `cwd`, standard input read from `stdinPath`
// (or /dev/null) and its process held to `limits`, and collects what it wrote and how it ended.
// Standard output goes to `stdoutPath` instead of being collected when one is given. An empty
// path leaves that stream closed.
ToolRun runTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                const std::string& stdinPath = "/dev/null", ToolLimits limits = {},
                const char* stdoutPath = nullptr);

// Runs the built tarvolex-rules with `args` in directory `cwd`, as runTool runs the converter.
ToolRun runRulesTool(const std::vector<std::string>& args, const std::filesystem::path& cwd, ToolLimits limits = {});

// Runs `command` with bash (pipefail set) in directory `cwd`, with $TARVOLEX naming the built
// tool, for runs whose standard output a shell redirects or pipes; collects what the command
// leaves on standard output and standard error and its status.
ToolRun runToolInShell(const std::string& command, const std::filesystem::path& cwd);

// Runs the built tool like runTool, but with its standard output on a terminal: a pseudo-terminal
// whose every byte, as the terminal received it, ends up in `out`.
ToolRun runToolOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// The text a terminal shows after receiving `bytes`, lines joined by LF and blanks at their ends
// dropped: CR returns to the start of the line, LF goes to the next one, other bytes overwrite.
std::string terminalScreen(const std::string& bytes);
