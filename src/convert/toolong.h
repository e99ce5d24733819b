#pragma once

#include "rules/text.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// The messages of a run that ends because a text would pass the most a text holds (or, built with
// Qt 6, the most a regular expression searches), naming where the text came from: a source line
// by its number, counted from 1, and an entry by the line of its headword, the first of its card;
// `source` is empty for the main source and else the path of the included file (sourceLineName).

// "Line 12 is longer than …", or, when a rule made it so, "Rule 2 of "…" makes line 12 longer
// than …".
std::runtime_error lineTooLong(const TextTooLong& failure, std::int64_t line, const std::string& source);

// "The entry of line 12 is longer than …", or "Rule 2 of "…" makes the entry of line 12 longer
// than …".
std::runtime_error entryTooLong(const TextTooLong& failure, std::int64_t line, const std::string& source);
