/*
 * Reads a monotonic clock in milliseconds and formats a word count with a duration.
 */
#include "run/summary.h"

#include <chrono>
#include <sstream>

std::int64_t readClock()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

std::string summaryLine(std::int64_t headwords, std::int64_t milliseconds)
{
    std::ostringstream line;
    // Without fixed notation, precision 2 would mean two significant digits: 12340 ms gives 12.34,
    // not 12.
    line.setf(std::ios::fixed, std::ios::floatfield);
    line.precision(2);
    line << "Done (processed " << headwords << " words, " << static_cast<double>(milliseconds) / 1000.0 << " sec)";
    return line.str();
}
