#pragma once

#include "rules/check.h"
#include "rulestool/commandline.h"

#include <json/value.h>

#include <ostream>
#include <string>
#include <vector>

// The commands of `tarvolex-rules`, each writing what it finds to `out`. Each returns true when
// all is clear; a failure (a source that can't be read, a text too long) is thrown as a
// std::runtime_error with its message.

// A rule file loaded as the converter loads it, with its text, for the lines of its rules.
struct LoadedRuleFile {
    std::string path;
    std::string text;
    LineStarts lines;
    Json::Value document;
};

// Throws std::runtime_error with the converter's message when the rule file can't be read or
// isn't one.
LoadedRuleFile loadRuleFileWithText(const std::string& path);

// Every finding of checkRuleFile, and with a source, its encoding and each rule that never
// matched converting it; true when none is an error or a warning (or with --strict, a note).
bool checkCommand(const LoadedRuleFile& rules, const std::string& sourcePath, const ReportOptions& options,
                  std::ostream& out);

// Traces the entries whose headword line, before any rule, is one of `headwords`; false when one
// of them is not in the source.
bool traceCommand(const LoadedRuleFile& rules, const std::string& sourcePath,
                  const std::vector<std::string>& headwords, std::ostream& out);

// A row for each rule, the slowest first, and the total.
bool profileCommand(const LoadedRuleFile& rules, const std::string& sourcePath, std::ostream& out);

// Converts each example's source and shows each one whose entry lines differ from what it
// expects; false when one does or can't be used.
bool testCommand(const LoadedRuleFile& rules, const ReportOptions& options, std::ostream& out);

// Applies the one rule to its text as the converter applies rules, and shows its matches and
// the result; throws std::runtime_error when its pattern can't be used.
bool tryCommand(const TriedRule& tried, std::ostream& out);

// Converts the source with both rule files at once and shows the entry lines that differ; true
// when none does.
bool diffCommand(const LoadedRuleFile& rules, const LoadedRuleFile& otherRules, const std::string& sourcePath,
                 const ReportOptions& options, std::ostream& out);
