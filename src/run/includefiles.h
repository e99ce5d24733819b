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
SourceIncludes includesOf(const std::string& sourcePath, int sourceFd);
