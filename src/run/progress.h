#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

// How far the reading of the input has come, on one line of a terminal, for runs long enough to
// make someone wait. It is erased before anything else is written, so the terminal ends up
// showing what a run without it shows; on a file or a pipe it is never drawn.
class ProgressLine {
public:
    // Draws on `out` only if `enabled`. `totalBytes` is the input file's size, 0 if unknown;
    // `startMs` the clock reading at the start of the run.
    ProgressLine(std::ostream& out, bool enabled, std::uint64_t totalBytes, std::int64_t startMs);
    // Erases, so that a failure message or the summary line starts on a clean line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Redraws with `bytesRead`, once the run has taken a second and at most ten times a second.
    void update(std::uint64_t bytesRead, std::int64_t nowMs);
    // Blanks the drawn line and puts the cursor back at its start, for good: what follows is
    // the run's last word.
    void erase();

private:
    std::ostream& out_;
    bool enabled_;
    std::uint64_t totalBytes_;
    std::int64_t startMs_;
    std::int64_t drawnAtMs_ = 0;
    std::size_t drawnWidth_ = 0;
};

// "Reading: 42%, 12.3 MB/s" when the total is known, else "Reading: 123.4 MB, 12.3 MB/s".
std::string progressText(std::uint64_t bytesRead, std::uint64_t totalBytes, std::int64_t elapsedMs);

// The size of the open file if it is a regular file, else 0 (a pipe's length isn't known).
std::uint64_t inputFileSize(int fd);

bool standardOutputIsTerminal();
