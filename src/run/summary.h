#pragma once

#include <cstdint>
#include <string>

// Milliseconds of elapsed real time since an arbitrary start.
std::int64_t readClock();

// "Done (processed N words, S sec)", S in seconds with two decimals; no line end.
std::string summaryLine(std::int64_t headwords, std::int64_t milliseconds);
