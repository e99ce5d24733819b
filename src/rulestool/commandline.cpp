/*
 * Turns the arguments of a command line into a ToolCommandLine, driven by one table that gives
 * each command's name, argument counts and permitted options. The command is looked up first,
 * because it decides which words count as options; the remaining words are then sorted into
 * options and arguments, counted, and assigned to fields by position. What doesn't fit is thrown
 * as a UsageError carrying the usage text, which the help text also contains.
 */
#include "rulestool/commandline.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

// The last line has no line end, so helpText adds its own before going on.
constexpr const char* usage = "usage:\n"
                              "tarvolex-rules check RULES [SOURCE] [--strict] [--format=json]\n"
                              "tarvolex-rules trace RULES SOURCE HEADWORD...\n"
                              "tarvolex-rules profile RULES SOURCE\n"
                              "tarvolex-rules test RULES [--format=json]\n"
                              "tarvolex-rules try PATTERN REPLACEMENT TEXT [--regexp] [--minimal] [--unicode]\n"
                              "tarvolex-rules diff RULES_A RULES_B SOURCE [--format=json]\n"
                              "tarvolex-rules --help";

// The options a command takes, as bits.
enum Option : unsigned { strictOption = 1, formatOption = 2, ruleOptions = 4 };

struct CommandShape {
    const char* name;
    ToolCommand command;
    // The arguments after the command's name, options left out: the fewest and the most (-1: any
    // number).
    int least;
    int most;
    // The Option bits the command accepts: `check` has 1 | 2 = 3, so both its tests in takeOption
    // pass, while 0 makes every word after the command an argument.
    unsigned options;
};

// readToolCommandLine indexes the arguments by position relying on these counts: each `least` is
// at least 1, and `try` and `diff` take exactly 3. Lowering one needs a matching check there.
constexpr CommandShape shapes[] = {
    {"check", ToolCommand::check, 1, 2, strictOption | formatOption},
    {"trace", ToolCommand::trace, 3, -1, 0},
    {"profile", ToolCommand::profile, 2, 2, 0},
    {"test", ToolCommand::test, 1, 1, formatOption},
    {"try", ToolCommand::tryRule, 3, 3, ruleOptions},
    {"diff", ToolCommand::diff, 3, 3, formatOption},
};

// Returns the exception instead of throwing it, so that the `throw` stands visibly at each caller.
UsageError usageError(const std::string& what)
{
    return UsageError(what + "\n" + usage);
}

// Takes `argument` as one of the command's options if it is one; false when it is an argument.
bool takeOption(const CommandShape& shape, const char* argument, ToolCommandLine& commandLine)
{
    const std::string option = argument;
    // An option the command doesn't take falls through to the final false and is counted as an
    // argument: `test RULES --strict` has two and fails the count, but `trace` would take
    // `--strict` as a headword.
    if ((shape.options & strictOption) && option == "--strict")
        return commandLine.report.strict = true;
    if ((shape.options & formatOption) && option.rfind("--format=", 0) == 0) {
        const std::string format = option.substr(std::strlen("--format="));
        if (format != "json" && format != "text")
            throw usageError("Unknown format " + format);
        // Assigned either way, so the last of several formats wins: `--format=json --format=text`
        // ends as text.
        commandLine.report.json = format == "json";
        return true;
    }
    if (shape.options & ruleOptions) {
        // The pairs share one type, a C string and a pointer to a bool member, so a single loop
        // can set whichever flag the name selects.
        for (const auto& [name, flag] : {std::pair{"--regexp", &TriedRule::regexp},
                                         std::pair{"--minimal", &TriedRule::minimal},
                                         std::pair{"--unicode", &TriedRule::unicode}}) {
            if (option == name)
                return commandLine.tried.*flag = true;
        }
    }
    return false;
}

} // namespace

ToolCommandLine readToolCommandLine(int argc, const char* const argv[])
{
    ToolCommandLine commandLine;
    // Help is recognised only as the sole argument, and the default command is already `help`. In
    // `check --help` the word is taken as the rule file's path.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return commandLine;
    if (argc < 2)
        throw usageError("Wrong param count");
    const CommandShape* shape = nullptr;
    for (const CommandShape& candidate : shapes) {
        if (std::strcmp(argv[1], candidate.name) == 0)
            shape = &candidate;
    }
    if (shape == nullptr)
        throw usageError(std::string("Unknown command ") + argv[1]);
    std::vector<std::string> arguments;
    // Options may stand anywhere after the command: `diff --format=json A B S` leaves the three
    // arguments A, B and S.
    for (int i = 2; i < argc; ++i) {
        if (!takeOption(*shape, argv[i], commandLine))
            arguments.emplace_back(argv[i]);
    }
    const int count = static_cast<int>(arguments.size());
    // A negative `most` skips the upper limit, so `trace` accepts any number of headwords from one
    // up.
    if (count < shape->least || (shape->most >= 0 && count > shape->most))
        throw usageError("Wrong param count");
    commandLine.command = shape->command;
    if (shape->command == ToolCommand::tryRule) {
        commandLine.tried.pattern = arguments[0];
        commandLine.tried.replacement = arguments[1];
        commandLine.tried.text = arguments[2];
        return commandLine;
    }
    commandLine.rulesPath = arguments[0];
    if (shape->command == ToolCommand::diff) {
        commandLine.otherRulesPath = arguments[1];
        commandLine.sourcePath = arguments[2];
        return commandLine;
    }
    // With `check RULES` alone the path stays empty, which checkCommand takes as having no source
    // to read.
    if (count >= 2)
        commandLine.sourcePath = arguments[1];
    // Only `trace` can get here with more than two arguments.
    for (std::size_t i = 2; i < arguments.size(); ++i)
        commandLine.headwords.push_back(arguments[i]);
    return commandLine;
}

std::string helpText()
{
    return std::string("tarvolex-rules checks, traces, profiles, tries, compares and tests tarvolex rule files.\n\n") +
           usage +
           "\n\n"
           "check RULES [SOURCE]   every mistake the converter passes over in silence, one line each,\n"
           "                       naming the rule file's line and column, the severity (error,\n"
           "                       warning, note), the rule set and the rule's number, and a hint;\n"
           "                       with SOURCE, also the encoding the source is read in, and each\n"
           "                       rule that never matches converting it (a note)\n"
           "trace RULES SOURCE HEADWORD...\n"
           "                       for each entry whose headword line (before rules) is one given:\n"
           "                       the text before each rule set, each match of each rule that\n"
           "                       changed it and what replaced it, and the entry line\n"
           "profile RULES SOURCE   converts SOURCE without writing it; time, texts searched and\n"
           "                       changed, matches and the search of each rule, slowest first\n"
           "test RULES             converts the source of each of the rule file's \"examples\" and\n"
           "                       shows each whose entry lines differ from its \"expected\"\n"
           "try PATTERN REPLACEMENT TEXT\n"
           "                       applies one rule to TEXT: its matches marked, and the result\n"
           "diff RULES_A RULES_B SOURCE\n"
           "                       converts SOURCE with both rule files and shows the entry lines\n"
           "                       that differ, as a unified diff\n\n"
           "--format=json          one JSON object a line for each finding, failing example or\n"
           "                       differing entry line\n"
           "--strict               notes count as findings for the exit status too\n\n"
           "Exit status: 0 all clear, 1 an error or a warning (with --strict a note too), a failing\n"
           "example, differing entry lines or a failure, 2 a usage error.\n"
           "See tarvolex-rules(1).\n";
}
