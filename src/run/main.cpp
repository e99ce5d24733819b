#include "convert/convert.h"
#include "rules/rulefile.h"
#include "run/abbreviationfiles.h"
#include "run/includefiles.h"
#include "run/input.h"
#include "run/commandline.h"
#include "run/output.h"
#include "run/progress.h"
#include "run/summary.h"

#include <exception>
#include <iostream>
#include <new>
#include <string>

namespace {

// Every failure ends the run here: its message on standard output, exit status 1.
int failWith(const char* message)
{
    std::cout << message << '\n' << std::flush;
    return 1;
}

// A summary that doesn't reach standard output (a full disk, a closed pipe) is no success.
int succeedWith(const std::string& summary)
{
    std::cout << summary << std::flush;
    return std::cout ? 0 : 1;
}

// The run as the command line asks for it; its exit status, or a failure thrown.
int run(int argc, char* argv[])
{
    const CommandLine commandLine = readCommandLine(argc, argv);
    InputBuffer inputBuffer(openInputFile(commandLine.inputPath));
    const bool toStandardOutput = namesStandardOutput(commandLine.outputPath);
    // Erased as a failure leaves this function, before main writes the message.
    ProgressLine progress(std::cout, standardOutputIsTerminal() && !toStandardOutput,
                          inputFileSize(inputBuffer.fd()), readClock());
    inputBuffer.watchFileReads(
        [&progress](std::uint64_t bytesRead) { progress.update(bytesRead, readClock()); });
    const SourceForm form = recognizeInputFormat(inputBuffer);
    std::istream input(&inputBuffer);
    refuseOverwritingSources(commandLine, inputBuffer.fd());
    OutputFile output;
    openOutputFile(output, commandLine.outputPath, toStandardOutput);
    const Json::Value rules = loadRuleFile(commandLine.ruleFilePath);

    const std::int64_t start = readClock();
    ConvertOptions options = defaultConvertOptions();
    options.includes = includesOf(commandLine.inputPath, inputBuffer.fd(), commandLine.outputPath);
    options.abbreviations = abbreviationFileOf(commandLine.inputPath, inputBuffer.fd());
    const std::int64_t headwords = convertEntries(input, output.stream, rules, options, form);
    const std::int64_t end = readClock();

    checkInputRead(inputBuffer, commandLine.inputPath);
    closeOutputFile(output, commandLine.outputPath);
    progress.erase();
    // The entry lines are the whole of what a conversion to standard output writes there.
    if (toStandardOutput)
        return 0;
    return succeedWith(summaryLine(headwords, end - start));
}

} // namespace

int main(int argc, char* argv[])
{
    occupyClosedStandardStreams();
    ignoreBrokenPipes();
    try {
        // The rule file's document is read and used where its nesting fits the stack.
        int status = 1;
        runWithDocumentStack([&] { status = run(argc, argv); });
        return status;
    } catch (const std::bad_alloc&) {
        return failWith("out of memory");
    } catch (const std::exception& e) {
        return failWith(e.what());
    }
}
