#pragma once

#include "rules/text.h"

#include <QString>

#include <functional>
#include <string>

// Entry lines on their way out. Each text is written as its bytes with every LF as CR LF, the
// line end of the output on every system, into a buffer that is handed on whenever it holds
// about outputChunk bytes, so that even a huge entry line passes through a small buffer.
struct EntryWriter {
    // The bytes gathered since the last hand-over.
    std::string bytes;
    // Takes the bytes handed to it and leaves the string empty: writes them to the output, or
    // passes them to the thread that does.
    std::function<void(std::string&)> handOn;
    // Room for a piece of text as bytes before its line ends are written.
    std::string piece;
    // Set by handOn when the output takes no more bytes: no entry line is made after the one
    // being written, so that a failed output ends even a huge card within a chunk's work.
    bool stopped = false;
};

// The bytes gathered before the writer hands them on.
inline constexpr std::size_t outputChunk = std::size_t(1) << 18;

// Writes `text` in `encoding`: as UTF-8 in the Unicode mode, where the two halves of a character
// beyond U+FFFF are never cut apart between pieces.
void writeText(EntryWriter& writer, const QString& text, const TextEncoding& encoding);

// Hands on whatever the writer has gathered: at the end, and when a run fails, so that every
// entry line finished before the failure reaches the output.
void handOnGathered(EntryWriter& writer);
