#pragma once

#include <json/value.h>

#include <cstdint>
#include <istream>
#include <ostream>

// Converts DSL source lines from `input` into entry lines on `output` with the rule sets of
// `rules`, and returns the number of headword lines read. An entry line is the headword, two
// spaces and the entry's translation lines joined, ended by CR LF. Lines starting with "#" are
// directives and skipped, as are empty lines; lines starting with TAB are translation lines;
// every other line is a headword. Reading stops early once `output` has failed.
std::int64_t convertEntries(std::istream& input, std::ostream& output, const Json::Value& rules);
