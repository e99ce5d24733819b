/*
 * Supplies the steps around a conversion: taking the paths, protecting the sources, opening and
 * closing the output, and timing. refuseOverwritingSources has to come before openOutputFile,
 * which empties an existing file. The difference of two readClock values is what summaryLine
 * expects as its duration.
 */
#include "run/run.h"

#include "rules/rulefile.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

CommandLine readCommandLine(int argc, const char* const argv[])
{
    if (argc != 3 && argc != 4)
        throw std::runtime_error("Wrong param count\nusage:\ntarvolex src.dsl(utf-8) dst.txt [config.cfg]");
    return CommandLine{argv[1], argv[2], argc == 4 ? argv[3] : defaultRuleFilePath};
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Inode numbers are unique only within a device, so both are compared. This also recognises
    // one file under two names, such as a link.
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
    // Asks the open descriptor rather than the path, so the comparison is with the file actually
    // being read.
    if (::fstat(inputFd, &input) == 0 && sameFile(input, output))
        throw std::runtime_error("can't write" + commandLine.outputPath + ": it is the input file");
    struct stat ruleFile {};
    if (::stat(commandLine.ruleFilePath.c_str(), &ruleFile) == 0 && sameFile(ruleFile, output))
        throw std::runtime_error("can't write" + commandLine.outputPath + ": it is the rule file");
}

void openOutputFile(std::ofstream& output, const std::string& path)
{
    output.open(path, std::ios::binary | std::ios::trunc);
    if (!output)
        throw std::runtime_error("can't read" + path);
}

void closeOutputFile(std::ofstream& output, const std::string& path)
{
    // Closing flushes the last bytes and can itself fail; fail() reports that as well as an
    // earlier write error.
    output.close();
    if (output.fail())
        throw std::runtime_error("can't write" + path);
}

std::int64_t readClock()
{
    // The steady clock doesn't jump when the system time is set, so differences hold.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

std::string summaryLine(std::int64_t headwords, std::int64_t milliseconds)
{
    std::ostringstream line;
    // Fixed notation with two decimals: 1234 ms appear as "1.23 sec".
    line.setf(std::ios::fixed, std::ios::floatfield);
    line.precision(2);
    line << "Done (processed " << headwords << " words, " << static_cast<double>(milliseconds) / 1000.0 << " sec)";
    return line.str();
}
