/*
 * Turns the program's arguments into a ToolCommandLine, or throws UsageError when they fit no
 * command. The command's name selects a row of a table, the row's limits are checked against the
 * number of arguments, and only then are the arguments read by position. Paths are copied as they
 * stand, and whether they can be opened is left to the commands.
 */
#include "rulestool/commandline.h"

#include <cstring>

namespace {

constexpr const char* usage = "usage:\n"
                              "tarvolex-rules check RULES [SOURCE]\n"
                              "tarvolex-rules trace RULES SOURCE HEADWORD...\n"
                              "tarvolex-rules profile RULES SOURCE\n"
                              "tarvolex-rules test RULES\n"
                              "tarvolex-rules --help";

struct CommandShape {
    const char* name;
    ToolCommand command;
    // The arguments after the command's name: the fewest and the most (-1: any number).
    int least;
    int most;
};

// ToolCommand::help has no row, so the plain word "help" is an unknown command. Each least is 1 or
// more, which readToolCommandLine relies on when it reads argv[2].
constexpr CommandShape shapes[] = {
    {"check", ToolCommand::check, 1, 2},
    {"trace", ToolCommand::trace, 3, -1},
    {"profile", ToolCommand::profile, 2, 2},
    {"test", ToolCommand::test, 1, 1},
};

} // namespace

ToolCommandLine readToolCommandLine(int argc, const char* const argv[])
{
    ToolCommandLine commandLine;
    // The default command is help, so an untouched ToolCommandLine asks for it. With anything
    // after it, --help is looked up as a command name and refused.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return commandLine;
    // Must come before the table search, which compares argv[1] and would otherwise be handed a
    // null pointer.
    if (argc < 2)
        throw UsageError(std::string("Wrong param count\n") + usage);
    const CommandShape* shape = nullptr;
    for (const CommandShape& candidate : shapes) {
        if (std::strcmp(argv[1], candidate.name) == 0)
            shape = &candidate;
    }
    if (shape == nullptr)
        throw UsageError(std::string("Unknown command ") + argv[1] + "\n" + usage);
    // The program's name and the command's name are not counted: "trace RULES SOURCE WORD" has
    // argc 5 and count 3, the fewest that trace takes.
    const int count = argc - 2;
    if (count < shape->least || (shape->most >= 0 && count > shape->most))
        throw UsageError(std::string("Wrong param count\n") + usage);
    commandLine.command = shape->command;
    commandLine.rulesPath = argv[2];
    if (count >= 2)
        commandLine.sourcePath = argv[3];
    // Only trace gets this far with arguments left, since the limits checked above hold the other
    // commands to two at most.
    for (int i = 4; i < argc; ++i)
        commandLine.headwords.emplace_back(argv[i]);
    return commandLine;
}

std::string helpText()
{
    return std::string("tarvolex-rules checks, traces, profiles and tests a tarvolex rule file.\n\n") + usage +
           "\n\n"
           "check RULES [SOURCE]   every mistake the converter passes over in silence, one line each,\n"
           "                       naming the rule file's line, the rule set and the rule's number;\n"
           "                       with SOURCE, also each rule that never matches converting it\n"
           "trace RULES SOURCE HEADWORD...\n"
           "                       for each entry whose headword line (before rules) is one given:\n"
           "                       the text before each rule set, each rule that changed it with\n"
           "                       its changes marked [-removed-]{+inserted+}, and the entry line\n"
           "profile RULES SOURCE   converts SOURCE without writing it; time, texts searched and\n"
           "                       changed, matches and the search of each rule, slowest first\n"
           "test RULES             converts the source of each of the rule file's \"examples\" and\n"
           "                       shows each whose entry lines differ from its \"expected\"\n\n"
           "Exit status: 0 all clear, 1 a finding, a failing example or a failure, 2 a usage error.\n"
           "See tarvolex-rules(1).\n";
}
