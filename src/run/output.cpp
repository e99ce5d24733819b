#include "run/output.h"

#include "rules/messages.h"

#include <cerrno>
#include <csignal>

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void refuseOverwritingSources(const CommandLine& commandLine, int inputFd)
{
    struct stat output {};
    // Only a regular file is emptied by opening it; a missing one can't be a source.
    if (::stat(commandLine.outputPath.c_str(), &output) != 0 || !S_ISREG(output.st_mode))
        return;
    struct stat input {};
    if (::fstat(inputFd, &input) == 0 && sameFile(input, output))
        throw cantWrite(commandLine.outputPath, "it is the input file");
    struct stat ruleFile {};
    if (::stat(commandLine.ruleFilePath.c_str(), &ruleFile) == 0 && sameFile(ruleFile, output))
        throw cantWrite(commandLine.outputPath, "it is the rule file");
}

bool namesStandardOutput(const std::string& path)
{
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    struct stat named {};
    struct stat standardOutput {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &standardOutput) == 0 &&
           sameFile(named, standardOutput);
}

void openOutputFile(OutputFile& output, const std::string& path, bool toStandardOutput)
{
    if (toStandardOutput) {
        // A descriptor of its own, so that closing the output leaves standard output open for
        // a failure message; it shares the file offset, so a file opened with >> is appended to.
        const int fd = ::dup(STDOUT_FILENO);
        if (fd == -1)
            throw cantWrite(path);
        output.buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::binary);
    } else {
        output.buffer = std::make_unique<std::filebuf>();
        output.buffer->open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    }
    if (!output.buffer->is_open())
        throw cantRead(path);
    output.stream.rdbuf(output.buffer.get());
}

void closeOutputFile(OutputFile& output, const std::string& path)
{
    const bool flushed = output.stream.flush().good();
    if (output.buffer->close() == nullptr || !flushed)
        throw cantWrite(path);
}

void occupyClosedStandardStreams()
{
    // open() takes the lowest free descriptor, which is the closed one in turn.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", O_RDONLY);
    }
}

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}
