#pragma once

#include <string>

struct CommandLine {
    std::string inputPath;
    std::string outputPath;
    std::string ruleFilePath;
};

// Takes the input, output and optional rule file paths from the arguments. Throws
// std::runtime_error with the usage text unless there are two or three of them.
CommandLine readCommandLine(int argc, const char* const argv[]);
