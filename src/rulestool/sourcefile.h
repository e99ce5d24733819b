#pragma once

#include "convert/sourceencoding.h"
#include "run/abbreviationfiles.h"
#include "run/includefiles.h"
#include "run/input.h"

#include <istream>
#include <string>

// A dictionary source opened as the converter opens it: a file, pipe or FIFO, gzip-compressed or
// not, UTF-16 decoded to UTF-8, a UTF-8 byte-order mark stepped over. Throws std::runtime_error
// ("can't read" and the path) when it can't be opened.
struct SourceFile {
    explicit SourceFile(const std::string& sourcePath);
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    std::string path;
    InputBuffer buffer;
    // What the input stage did with the source's head, for the Unicode mode to decide its
    // encoding.
    SourceForm form;
    std::istream stream;
    // How the files it includes are found, as the converter finds them.
    SourceIncludes includes;
    // How its abbreviation file is found, as the converter finds it.
    AbbreviationOpener abbreviations;
};

// Throws "can't read" and the path if a read of the source failed before its end.
void checkSourceRead(const SourceFile& source);
