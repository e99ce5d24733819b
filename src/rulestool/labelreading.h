#pragma once

#include "rulestool/findings.h"

#include <json/value.h>

#include <string>
#include <vector>

// How the converter explains a source's labels with a rule document, for `check RULES SOURCE`.
struct LabelReading {
    // The abbreviation file found and how many labels it explains, or that none lies beside the
    // source; empty where the document has no "dsl_abbreviations": true.
    std::string description;
    // A note when the source has labels that the file doesn't explain: how many, the first few
    // and the line of the first; an error at its line where the file holds a line that stops
    // its reading (a comment never closed, an include that can't be read).
    std::vector<FileFinding> findings;
};

// Looks for the abbreviation file of the source at `sourcePath` as the converter does, reads it,
// and reads the source's labels through, as card reading makes them. Throws std::runtime_error
// with the converter's message where the file can't be read.
LabelReading readLabels(const Json::Value& document, const std::string& sourcePath);
