#pragma once

#include "convert/includes.h"

#include <string>

// How the sources of a run find the files that they include (includes.h). A path as a directive
// writes it, with "\" a separator as well as "/", is taken relative to the directory of the file
// that names it; one that starts with a drive letter ("c:\dicts\syn.dsl", from Windows) is taken
// as its last part beside that file. An included file is opened and its head looked at as the
// main source's is (recognizeInputFormat). The main source, open on `sourceFd` from
// `sourcePath`, starts the directories from its own, or from the current one when it is standard
// input or not a regular file (a pipe).
// The output, when `outputPath` names a file, is no file to read.
SourceIncludes includesOf(const std::string& sourcePath, int sourceFd, const std::string& outputPath = std::string());

// Opens the file at `path` as a source of its own, its head looked at as the main source's is,
// and its directory the one its includes start from. Throws std::runtime_error ("can't read"
// and the path) when it can't be opened.
IncludedFile openSourceFile(const std::string& path);

// Whether the source open on `sourceFd` from `sourcePath` lies in a directory, beside the files
// it names: a regular file named by a path, not standard input nor a pipe.
bool liesInDirectory(const std::string& sourcePath, int sourceFd);

// The directory part of `path`, without its last "/"; empty (the current directory) when it has
// none.
std::string directoryOf(const std::string& path);
