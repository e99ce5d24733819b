#pragma once

#include "rulestool/findings.h"

#include <json/value.h>

#include <string>
#include <vector>

// How the converter reads a source with a rule document, for `check RULES SOURCE`.
struct SourceReading {
    // The encoding in words: "UTF-8", "windows-1251, as its header names", with how the rules
    // see it ("letters, in the Unicode mode" or "one character a byte, in the byte model").
    std::string description;
    // Where the rules will likely misread it: a code page or bytes that are not UTF-8 in the byte
    // model, or bytes that are not UTF-8 where the Unicode mode reads UTF-8; each a warning
    // about the source.
    std::vector<FileFinding> findings;
};

// Reads the source at `sourcePath` once through, as the converter's input stage delivers it, and
// decides its encoding as the Unicode mode does (convert/sourceencoding.h).
SourceReading readSourceEncoding(const Json::Value& document, const std::string& sourcePath);
