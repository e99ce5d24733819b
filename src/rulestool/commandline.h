#pragma once

#include <stdexcept>
#include <string>
#include <vector>

enum class ToolCommand { help, check, trace, profile, test };

struct ToolCommandLine {
    ToolCommand command = ToolCommand::help;
    std::string rulesPath;
    // Empty for `check` without a source.
    std::string sourcePath;
    // The headword lines that `trace` follows, as the source has them before any rule.
    std::vector<std::string> headwords;
};

// A command line that names no command, an unknown one, or the wrong number of arguments; its
// message ends with the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads `tarvolex-rules COMMAND ...`; throws UsageError when it is not one of the commands with
// its arguments.
ToolCommandLine readToolCommandLine(int argc, const char* const argv[]);

// What `tarvolex-rules --help` prints.
std::string helpText();
