#pragma once

#include "convert/includes.h"
#include "rules/check.h"
#include "rulestool/commandline.h"

#include <json/value.h>

#include <ostream>
#include <string>
#include <vector>

// A finding with the file it is about: the rule file, or for what is found in a source, the source.
struct FileFinding {
    std::string path;
    Finding finding;
};

// A line of a source that stops the conversion, as an error there: in the file it stands in, or
// in `sourcePath` for a line of the source itself.
FileFinding sourceLineFinding(const SourceLineFailure& failure, const std::string& sourcePath);

// The finding as a JSON object: "file", "line", "column", "rule_set" and "rule" (null when it is
// about no rule), "severity", "code", "message" and "hint".
Json::Value findingObject(const FileFinding& finding);

// The value on one line of its own, as compact JSON in UTF-8.
void writeJsonLine(std::ostream& out, const Json::Value& value);

// `count` and the noun, in the plural unless one: "1 finding", "3 notes".
std::string counted(std::size_t count, const char* noun);

// Writes the findings, one a line, as text (then a line that counts them, or "no findings" after
// `rulesPath`) or as JSON. True when none of them is an error or a warning, nor with `strict` a note.
bool reportFindings(const std::string& rulesPath, const std::vector<FileFinding>& findings,
                    const ReportOptions& options, std::ostream& out);
