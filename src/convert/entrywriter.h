#pragma once

#include "rules/text.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Where an entry line ends among the bytes of a chunk, and where its headword, with the two
// spaces after it, ends; the length of its translation as text, and the line that names its
// entry in messages. Kept for merging the entry lines of one headword (mergelines.h).
struct EntryLineEnd {
    std::size_t headwordEnd;
    std::size_t end;
    std::int64_t translationLength;
    // The line that names the entry in messages, and the source it is a line of (sourceLineName),
    // held here since the batch it came from may be read over before the line is written.
    std::int64_t line;
    std::string source;
};

// Entry lines written, as the bytes of the output, and, where the writer marks them, where each
// ends.
struct OutputChunk {
    std::string bytes;
    std::vector<EntryLineEnd> lines;
};

// Entry lines on their way out. Each text is written as its bytes with every LF as CR LF, the
// line end of the output on every system, into a chunk that is handed on whenever it holds
// about outputChunk bytes, so that even a huge entry line passes through a small buffer. A
// writer that marks entry lines hands on whole entry lines only.
struct EntryWriter {
    // What has been gathered since the last hand-over.
    OutputChunk gathered;
    // Takes the chunk handed to it and leaves it empty: writes it to the output, or passes it to
    // the thread that does.
    std::function<void(OutputChunk&)> handOn;
    bool marksLines = false;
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

// Writes an entry line: its headword, which ends with the two spaces, and its translation; `line`
// of `source` names its entry in messages.
void writeEntryLine(EntryWriter& writer, const QString& headword, const QString& translation,
                    const TextEncoding& encoding, std::int64_t line, const std::string& source);

// Hands on whatever the writer has gathered: at the end, and when a run fails, so that every
// entry line finished before the failure reaches the output.
void handOnGathered(EntryWriter& writer);
