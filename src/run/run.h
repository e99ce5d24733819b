#pragma once

#include <cstdint>
#include <fstream>
#include <string>

struct CommandLine {
    std::string inputPath;
    std::string outputPath;
    std::string ruleFilePath;
};

// Takes the input, output and optional rule file paths from the arguments. Throws
// std::runtime_error with the usage text unless there are two or three of them.
CommandLine readCommandLine(int argc, const char* const argv[]);

// Refuses an output that is the same file as the input or the rule file, before opening the
// output would empty it.
void refuseOverwritingSources(const CommandLine& commandLine, int inputFd);

// Creates or empties the output file.
void openOutputFile(std::ofstream& output, const std::string& path);

// Writes out what is buffered and closes the file; throws "can't write" and the path when any
// write has failed.
void closeOutputFile(std::ofstream& output, const std::string& path);

// Milliseconds of elapsed real time since an arbitrary start.
std::int64_t readClock();

// "Done (processed N words, S sec)", S in seconds with two decimals; no line end.
std::string summaryLine(std::int64_t headwords, std::int64_t milliseconds);
