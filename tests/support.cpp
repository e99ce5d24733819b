/*
 * Supplies tests with scratch files, encoded input, reference results and runs of the built
 * programs. The rewriting helpers send one text through several ways of applying the same rules
 * and compare the results. The process helpers fork, redirect the child's streams into a scratch
 * directory and execute the program; once it has ended they read the captured files back into a
 * ToolRun. A child that can't be set up ends with a status of its own instead of throwing, since
 * an exception there would unwind into a second copy of the test process.
 */
#include "support.h"

#include "referencerules.h"
#include "rules/applyrules.h"
#include "rules/text.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <zlib.h>

#include <QString>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include <cerrno>

#include <cstddef>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pty.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir()
{
    // mkdtemp overwrites the six X in place, so it needs a writable string of our own; the
    // finished name is then read from the same buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvolex-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// A destructor must not throw, so both calls take an error code and failures are dropped.
TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken its own permissions on the directory away; without them its entries
    // couldn't be removed. Only the directory itself gets them back, not directories below it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// Replaces whatever the file held. The length is passed along, so NUL bytes are written like any
// others.
void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("can't write test file " + path.string());
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("can't read test file " + path.string());
    std::ostringstream bytes;
    // For an empty file this inserts nothing and sets the failbit of `bytes`; str() still returns
    // the empty string, so an empty file isn't an error.
    bytes << file.rdbuf();
    return bytes.str();
}

std::string gzipBytes(const std::string& bytes)
{
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
    // format.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The bound is taken after deflateInit2, so it covers the gzip wrapping too. With that much
    // room a single deflate call with Z_FINISH can complete the stream, and no loop is needed.
    std::string compressed(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    // The status is kept and checked only after deflateEnd, so that zlib's state is freed before a
    // throw.
    const int status = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return compressed;
}

std::string utf16Bytes(const std::string& utf8, bool bigEndian)
{
    std::string bytes;
    // Iterates over UTF-16 units, not characters: U+0430 gives 30 04 in little-endian order, and
    // U+1F600 gives its two surrogates, 3D D8 00 DE.
    for (const QChar unit : QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()))) {
        const char low = static_cast<char>(unit.unicode() & 0xFF);
        const char high = static_cast<char>(unit.unicode() >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

Json::Value parseJson(const std::string& text)
{
    Json::Reader reader;
    Json::Value value;
    // A parse error marks the test as failed but doesn't stop it; the caller still gets a value
    // back.
    EXPECT_TRUE(reader.parse(text, value, false)) << reader.getFormattedErrorMessages();
    return value;
}

std::vector<CardSourceLine> linesWithoutComments(const std::string& source)
{
    // There is at least one line, even for an empty source, and a source that ends in LF yields an
    // empty last line.
    std::vector<CardSourceLine> lines(1);
    bool inComment = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Inside a comment a backslash has no meaning and LF starts no new line: "a{{x", LF,
        // "y}}b" becomes the single line "ab", marked as commented. A comment left open swallows
        // the rest of the source.
        if (inComment) {
            if (source.compare(i, 2, "}}") == 0) {
                inComment = false;
                ++i;
            }
        } else if (source.compare(i, 2, "{{") == 0) {
            inComment = true;
            lines.back().commented = true;
            ++i;
        } else if (source[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back().text += source[i];
            // Takes the escaped character along with its backslash, so that in "\{{x" the first
            // brace can't open a comment. A backslash before LF is kept alone, and the LF still
            // ends the line.
            if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] != '\n')
                lines.back().text += source[++i];
        }
    }
    return lines;
}

std::string repeat(const std::string& piece, std::size_t times)
{
    std::string all;
    all.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        all += piece;
    return all;
}

// The plain application gives the reference result. Rules are applied to the text in place, so
// each way starts from a freshly decoded copy. A difference fails the test without stopping it,
// and the plain result is returned in any case.
std::string rewrite(const Json::Value& rules, const std::string& text)
{
    QString rewritten = textFromBytes(text);
    applyRulesPlainly(rules, rewritten);
    PreparedRules prepared = prepareRules(rules);
    QString rewrittenPrepared = textFromBytes(text);
    applyRules(prepared, rewrittenPrepared);
    const std::string expected = bytesFromText(rewritten).toStdString();
    EXPECT_EQ(bytesFromText(rewrittenPrepared).toStdString(), expected) << "prepared rules differ";
    // Shared from rules that have already been applied once, so this also covers sharing after
    // use.
    PreparedRules shared = shareRules(prepared);
    QString rewrittenShared = textFromBytes(text);
    applyRules(shared, rewrittenShared);
    EXPECT_EQ(bytesFromText(rewrittenShared).toStdString(), expected) << "shared rules differ";
    return expected;
}

// The same encoding has to be given to decoding, preparing and writing back. The prepared rules
// receive it in prepareRules, which is why applyRules isn't passed it again.
std::string rewriteUnicode(const Json::Value& rules, const std::string& text)
{
    const TextEncoding utf8 = utf8Encoding();
    QString rewritten = textFromBytes(text, utf8);
    applyRulesPlainly(rules, rewritten, utf8);
    PreparedRules prepared = prepareRules(rules, utf8);
    QString rewrittenPrepared = textFromBytes(text, utf8);
    applyRules(prepared, rewrittenPrepared);
    const std::string expected = bytesFromText(rewritten, utf8);
    EXPECT_EQ(bytesFromText(rewrittenPrepared, utf8), expected) << "prepared rules differ";
    PreparedRules shared = shareRules(prepared);
    QString rewrittenShared = textFromBytes(text, utf8);
    applyRules(shared, rewrittenShared);
    EXPECT_EQ(bytesFromText(rewrittenShared, utf8), expected) << "shared rules differ";
    return expected;
}

namespace {

// Makes every attempt of this process, and of what it executes, to start a thread fail as a
// system out of threads does: clone3 is refused as unknown, so that the C library falls back on
// clone, and clone with CLONE_THREAD fails with EAGAIN.
bool forbidThreads()
{
    // The two numbers of a jump say how many instructions to skip when the test holds and when it
    // doesn't. A call that is neither clone3 nor clone skips 3 from the clone test and lands on
    // the last line, which allows it; a clone without CLONE_THREAD, such as a fork, skips 1 to the
    // same line. Adding or removing a line means counting the jumps across it again.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without this flag the kernel refuses a filter from an unprivileged process. Both the flag
    // and the filter outlast execv, so they hold for the program executed next.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Meant for the forked child just before execv: the limits apply to the calling process and can't
// all be taken back. Returns false as soon as a limit can't be set.
bool holdToLimits(const ToolLimits& limits)
{
    struct rlimit limit {};
    if (limits.addressSpace != 0) {
        limit = {limits.addressSpace, limits.addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return false;
    }
    if (limits.stack != 0) {
        // The present limits are read first so that the hard limit stays as it was unless
        // `hardStack` asks for it to be lowered too.
        if (::getrlimit(RLIMIT_STACK, &limit) != 0)
            return false;
        limit.rlim_cur = limits.stack;
        if (limits.hardStack)
            limit.rlim_max = limits.stack;
        if (::setrlimit(RLIMIT_STACK, &limit) != 0)
            return false;
    }
    if (limits.oneProcessor) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0)
            return false;
        // Picks the lowest processor the process may already use, as processor 0 may be outside
        // its set. The set read is never empty, so the search ends.
        int first = 0;
        while (!CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0)
            return false;
    }
    return limits.threads || forbidThreads();
}

ToolRun runProgram(std::string binary, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::string& stdinPath, ToolLimits limits, const char* stdoutPath)
{
    // Lives until the function returns, so the captured files are read before the directory is
    // removed.
    const TempDir capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();

    std::vector<char*> argv;
    argv.push_back(binary.data());
    // execv wants writable strings, so the arguments are copied. `argv` points into `binary` and
    // `copies`, neither of which may change from here on.
    std::vector<std::string> copies(args);
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A null `stdoutPath` means capture and an empty one means a closed stream, so the two must be
    // kept apart.
    const std::string stdoutTarget = stdoutPath == nullptr ? outPath : stdoutPath;
    const pid_t child = ::fork();
    if (child == 0) {
        // Closed streams stay closed: -1 stands for them.
        const int in = stdinPath.empty() ? -1 : ::open(stdinPath.c_str(), O_RDONLY);
        const int out = stdoutTarget.empty() ? -1 : ::open(stdoutTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A descriptor below zero is a failure only where a path was given. Status 126 tells of a
        // failed setup, 125 of a limit that couldn't be set and 127 of a program that couldn't be
        // executed.
        if ((in < 0 && !stdinPath.empty()) || (out < 0 && !stdoutTarget.empty()) || err < 0 ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::dup2(err, 2);
        for (const auto& [from, to] : {std::pair{in, 0}, std::pair{out, 1}}) {
            if (from < 0)
                ::close(to);
            else
                ::dup2(from, to);
        }
        // The originals are closed so that the program doesn't inherit extra descriptors; 0 to 2
        // are the streams themselves and stay.
        for (const int fd : {in, out, err}) {
            if (fd > 2)
                ::close(fd);
        }
        // Comes last, so that the limits weigh on the program and not on opening its files.
        if (!holdToLimits(limits))
            ::_exit(125);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int waitStatus = 0;
    // wait4 reports the usage of this one child, whereas getrusage would give the largest peak
    // among all children waited for so far.
    struct rusage usage {};
    ::wait4(child, &waitStatus, 0, &usage);
    ToolRun run;
    // A signal is reported as a shell does it: a process killed by SIGKILL, signal 9, gives 137.
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    run.peakKilobytes = usage.ru_maxrss;
    run.out = stdoutPath == nullptr ? readFile(outPath) : std::string();
    run.err = readFile(errPath);
    return run;
}

} // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                const std::string& stdinPath, ToolLimits limits, const char* stdoutPath)
{
    return runProgram(TARVOLEX_BINARY, args, cwd, stdinPath, limits, stdoutPath);
}

ToolRun runRulesTool(const std::vector<std::string>& args, const std::filesystem::path& cwd, ToolLimits limits)
{
    // The null path has standard output collected; an empty one would close it.
    return runProgram(TARVOLEX_RULES_BINARY, args, cwd, "/dev/null", limits, nullptr);
}

// The variable is set in the child, so the environment of the test process stays unchanged. With
// pipefail the status is that of the last command of a pipeline to fail, so a failing tool shows
// even when the command after it succeeds.
ToolRun runToolInShell(const std::string& command, const std::filesystem::path& cwd)
{
    const TempDir capture;
    const std::string outPath = (capture / "stdout").string();
    const std::string errPath = (capture / "stderr").string();
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0 ||
            ::setenv("TARVOLEX", TARVOLEX_BINARY, 1) != 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execl("/bin/bash", "bash", "-o", "pipefail", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int waitStatus = 0;
    ::waitpid(child, &waitStatus, 0);
    ToolRun run;
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

ToolRun runToolOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& cwd)
{
    const TempDir capture;
    const std::string errPath = (capture / "stderr").string();
    std::vector<std::string> copies(args);
    // The program's name goes in before any pointer is taken, because inserting moves the strings.
    copies.insert(copies.begin(), TARVOLEX_BINARY);
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int terminal = -1;
    // The child starts with all three standard streams on the new terminal. Input and errors are
    // then redirected, which leaves only standard output there.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        throw std::runtime_error("forkpty failed");
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ToolRun run;
    char bytes[4096];
    // The terminal is drained before waiting for the child: its buffer is small, and a tool
    // blocked on a full one would never end.
    for (;;) {
        const ssize_t got = ::read(terminal, bytes, sizeof bytes);
        if (got > 0)
            run.out.append(bytes, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break; // EIO once the tool has ended and closed the terminal
    }
    ::close(terminal);
    int waitStatus = 0;
    ::waitpid(child, &waitStatus, 0);
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    run.err = readFile(errPath);
    return run;
}

std::string terminalScreen(const std::string& bytes)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    // Works on bytes, so a character of several bytes takes several columns. "abc", CR, "x" shows
    // as "xbc", since CR moves back without erasing.
    for (const char byte : bytes) {
        if (byte == '\r') {
            column = 0;
        } else if (byte == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (line.size() <= column)
                line.resize(column + 1, ' ');
            line[column++] = byte;
        }
    }
    std::string screen;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // For a line of blanks only, or an empty one, the search gives npos, and npos + 1 wraps to
        // 0, so the whole line is erased.
        lines[i].erase(lines[i].find_last_not_of(' ') + 1);
        screen += (i == 0 ? "" : "\n") + lines[i];
    }
    return screen;
}

// GoogleTest finds this by the argument's type and so shows the case's name in its messages
// instead of a dump of its bytes.
void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}
