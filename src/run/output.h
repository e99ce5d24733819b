#pragma once

#include "run/commandline.h"

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

// Refuses an output that is the same file as the input or the rule file, before opening the
// output would empty it.
void refuseOverwritingSources(const CommandLine& commandLine, int inputFd);

// Where the entry lines go: the named file, or standard output itself when the name denotes it.
struct OutputFile {
    std::unique_ptr<std::filebuf> buffer;
    std::ostream stream{nullptr};
};

// Whether `path` names the file, pipe or terminal that standard output is open for writing on,
// as /dev/stdout does. Opening such a name afresh would start a redirected file over at its
// first byte, so the entry lines are written to the open descriptor instead, and no summary
// follows them.
bool namesStandardOutput(const std::string& path);

// Creates or empties the output file, or takes standard output when `toStandardOutput`.
void openOutputFile(OutputFile& output, const std::string& path, bool toStandardOutput);

// Writes out what is buffered and closes the file; throws "can't write" and the path when any
// write has failed.
void closeOutputFile(OutputFile& output, const std::string& path);

// Keeps the descriptors of standard input, output and error taken, each by /dev/null opened for
// reading where it is closed, so that no file the run opens takes the place of standard output
// and receives its messages; writing the messages then fails, as it should.
void occupyClosedStandardStreams();

// A write to a pipe or FIFO whose reader has gone fails as any failed write does, with "can't
// write" and the path, instead of ending the process with SIGPIPE.
void ignoreBrokenPipes();
