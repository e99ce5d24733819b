#pragma once

#include "run/commandline.h"

#include <fstream>
#include <string>

// Refuses an output that is the same file as the input or the rule file, before opening the
// output would empty it.
void refuseOverwritingSources(const CommandLine& commandLine, int inputFd);

// Creates or empties the output file.
void openOutputFile(std::ofstream& output, const std::string& path);

// Writes out what is buffered and closes the file; throws "can't write" and the path when any
// write has failed.
void closeOutputFile(std::ofstream& output, const std::string& path);

// Keeps the descriptors of standard input, output and error taken, each by /dev/null opened for
// reading where it is closed, so that no file the run opens takes the place of standard output
// and receives its messages; writing the messages then fails, as it should.
void occupyClosedStandardStreams();

// A write to a pipe or FIFO whose reader has gone fails as any failed write does, with "can't
// write" and the path, instead of ending the process with SIGPIPE.
void ignoreBrokenPipes();
