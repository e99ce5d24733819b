#include "run/output.h"

#include "rules/messages.h"

#include <cerrno>
#include <csignal>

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

void openOutputFile(std::ofstream& output, const std::string& path)
{
    output.open(path, std::ios::binary | std::ios::trunc);
    if (!output)
        throw cantRead(path);
}

void closeOutputFile(std::ofstream& output, const std::string& path)
{
    output.close();
    if (output.fail())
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
