#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// Inputs that hold a rule file and a text: the rule file's bytes up to the first NUL byte, the
// text after it. The JSON reader stops at a NUL byte anyway, so the rule file loses nothing that
// it could hold; the text keeps any further NUL bytes.
std::pair<std::string, std::string> splitRulesAndText(const std::uint8_t* data, std::size_t size);

// True when the rules could make a text of `textSize` bytes grow past what a fuzz run can afford:
// a few rules with long replacements of an empty match multiply a text's length, which is the
// rule file's doing, not a fault. The estimate is an upper bound, so nothing else is skipped.
bool mayGrowTooLarge(const Json::Value& document, std::size_t textSize);

// True when QRegExp would match `pattern` in more working memory than a fuzz run can afford for
// the several QRegExp objects it makes of one pattern: the tool lets each take up to 1 GiB (see
// maxMatchWorkingMemory), and a sanitized build keeps much of that resident. Patterns past the
// tool's own limit are still read, and refused, by the tool.
bool needsMuchMatchMemory(const std::string& pattern);

// The most bytes that the text of `source` can come to when every "~" in it stands for a
// headword, as in card reading: each "~" grows by at most the longest line.
std::size_t sizeWithHeadwords(const std::string& source);

// Stops the run as a finding when `condition` is false.
void require(bool condition, const char* what);
