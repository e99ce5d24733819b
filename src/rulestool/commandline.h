#pragma once

#include <stdexcept>
#include <string>
#include <vector>

enum class ToolCommand { help, check, trace, profile, test, tryRule, diff };

// How `check`, `test` and `diff` report what they find.
struct ReportOptions {
    // --format=json: one JSON object a line for each finding, and no summary.
    bool json = false;
    // --strict: notes count as findings for the exit status too.
    bool strict = false;
};

// The rule that `try` applies, and the text it applies it to.
struct TriedRule {
    std::string pattern;
    std::string replacement;
    std::string text;
    bool regexp = false;
    bool minimal = false;
    bool unicode = false;
};

struct ToolCommandLine {
    ToolCommand command = ToolCommand::help;
    std::string rulesPath;
    // Empty for `check` without a source.
    std::string sourcePath;
    // The headword lines that `trace` follows, as the source has them before any rule.
    std::vector<std::string> headwords;
    // The second rule file of `diff`.
    std::string otherRulesPath;
    TriedRule tried;
    ReportOptions report;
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
