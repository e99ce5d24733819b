#include "convert/convert.h"
#include "run/output.h"
#include "rulestool/commandline.h"
#include "rulestool/commands.h"

#include <exception>
#include <iostream>
#include <new>

namespace {

// A usage error ends with status 2, every other failure with status 1: its message on standard
// output.
int failWith(const char* message, int status)
{
    std::cout << message << '\n' << std::flush;
    return status;
}

bool runCommand(const ToolCommandLine& commandLine)
{
    if (commandLine.command == ToolCommand::help) {
        std::cout << helpText();
        return true;
    }
    if (commandLine.command == ToolCommand::tryRule)
        return tryCommand(commandLine.tried, std::cout);
    const LoadedRuleFile rules = loadRuleFileWithText(commandLine.rulesPath);
    switch (commandLine.command) {
    case ToolCommand::check:
        return checkCommand(rules, commandLine.sourcePath, commandLine.report, std::cout);
    case ToolCommand::diff:
        return diffCommand(rules, loadRuleFileWithText(commandLine.otherRulesPath), commandLine.sourcePath,
                           commandLine.report, std::cout);
    case ToolCommand::trace:
        return traceCommand(rules, commandLine.sourcePath, commandLine.headwords, std::cout);
    case ToolCommand::profile:
        return profileCommand(rules, commandLine.sourcePath, std::cout);
    case ToolCommand::test:
    case ToolCommand::tryRule:
    case ToolCommand::help:
        break;
    }
    return testCommand(rules, commandLine.report, std::cout);
}

} // namespace

int main(int argc, char* argv[])
{
    occupyClosedStandardStreams();
    ignoreBrokenPipes();
    try {
        const ToolCommandLine commandLine = readToolCommandLine(argc, argv);
        // The rule file's document is read and used where its nesting fits the stack.
        bool clear = false;
        runWithDocumentStack([&] { clear = runCommand(commandLine); });
        // Findings that don't reach standard output are no all clear.
        std::cout << std::flush;
        if (!std::cout)
            return 1;
        return clear ? 0 : 1;
    } catch (const UsageError& e) {
        return failWith(e.what(), 2);
    } catch (const std::bad_alloc&) {
        return failWith("out of memory", 1);
    } catch (const std::exception& e) {
        return failWith(e.what(), 1);
    }
}
