/*
 * Shows reading progress by drawing over one terminal line again and again after a carriage
 * return. `drawnWidth_` records how many columns are occupied, 0 meaning none, and both redrawing
 * and erasing depend on it. erase() also ends all drawing and can be repeated harmlessly, as
 * happens when the destructor follows an explicit call.
 */
#include "run/progress.h"

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int64_t delayMs = 1000;
constexpr std::int64_t redrawIntervalMs = 100;
constexpr double bytesPerMegabyte = 1e6;

} // namespace

ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::uint64_t totalBytes, std::int64_t startMs)
    : out_(out), enabled_(enabled), totalBytes_(totalBytes), startMs_(startMs)
{
}

ProgressLine::~ProgressLine()
{
    erase();
}

void ProgressLine::update(std::uint64_t bytesRead, std::int64_t nowMs)
{
    // With a start at 0, a call at 999 draws nothing, one at 1000 draws, one at 1050 is skipped
    // and one at 1100 draws again. The width test lets the first drawing through.
    if (!enabled_ || nowMs - startMs_ < delayMs || (drawnWidth_ > 0 && nowMs - drawnAtMs_ < redrawIntervalMs))
        return;
    const std::string text = progressText(bytesRead, totalBytes_, nowMs - startMs_);
    // Blanks cover the rest of a longer line drawn before.
    const std::size_t blanks = drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0;
    out_ << '\r' << text << std::string(blanks, ' ') << std::flush;
    drawnWidth_ = text.size() + blanks;
    drawnAtMs_ = nowMs;
}

void ProgressLine::erase()
{
    // Comes before the early return, so later updates stay silent even if nothing was drawn yet.
    enabled_ = false;
    if (drawnWidth_ == 0)
        return;
    // Without allocating: this also runs while an exhausted memory unwinds the run.
    out_ << '\r';
    for (std::size_t i = 0; i < drawnWidth_; ++i)
        out_ << ' ';
    out_ << '\r' << std::flush;
    drawnWidth_ = 0;
}

std::string progressText(std::uint64_t bytesRead, std::uint64_t totalBytes, std::int64_t elapsedMs)
{
    const double megabytes = static_cast<double>(bytesRead) / bytesPerMegabyte;
    // At least 1 ms is assumed, which avoids dividing by zero. 25,000,000 bytes in 2000 ms give
    // 12.5 MB/s.
    const double rate = megabytes * 1000.0 / static_cast<double>(std::max<std::int64_t>(elapsedMs, 1));
    char text[80];
    if (totalBytes > 0) {
        // The file may grow while it is read; the line never claims more than all of it.
        const std::uint64_t percent = std::min<std::uint64_t>(bytesRead, totalBytes) * 100 / totalBytes;
        std::snprintf(text, sizeof text, "Reading: %u%%, %.1f MB/s", static_cast<unsigned>(percent), rate);
    } else {
        std::snprintf(text, sizeof text, "Reading: %.1f MB, %.1f MB/s", megabytes, rate);
    }
    return text;
}

std::uint64_t inputFileSize(int fd)
{
    struct stat status {};
    // A failed fstat counts as an unknown size too, and progressText then shows megabytes instead
    // of a percentage.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

bool standardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}
