#pragma once

#include "convert/comments.h"
#include "convert/includes.h"
#include "convert/sourceencoding.h"
#include "rules/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// Reading a DSL source into whole entries or cards: the one place that sorts its lines and
// decides where an entry or a card ends. Lines read one by one make entries: a headword line and
// the translation lines after it. Card reading makes cards: one or more headword lines in a row
// and the body lines after them, with the sub-entries among them; comments are removed first
// (comments.h). Either way the result is a card, in the line model one of a single headword,
// whose lines the entry lines are then made from (entrylines.h). Body (translation) lines before
// the first headword line belong to the first card; without any headword line they are dropped.
// In card reading, a directive `#INCLUDE "path"` ends the card being gathered and reads the file
// it names as a source of its own (includes.h), whose cards are handed on in batches of their
// own, then reading goes on after it.

// Bytes read from the source. They grow with realloc, which moves large blocks without copying
// them, and are never filled before they are read into.
struct SourceBytes {
    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char, Free> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// A line that a card keeps: where its bytes lie in the batch's bytes, without its line end (the
// LF and one CR before it), and its number in the source, counted from 1, for messages. A body
// line starts with the one TAB that stands for its indent. Its text ends at its first NUL byte;
// bytes after a NUL byte may have been dropped.
struct SourceLine {
    std::size_t begin;
    std::size_t size;
    std::int64_t number;
};

// A sub-entry of a card, opened in its body by a line "@ headword" (paragraph tags such as "[m1]"
// may stand before the "@"): the headword, the text after "@" without the spaces and TABs around
// it, and how many body lines follow it up to the line "@" that closes it, the next sub-entry or
// the end of the card. Its lines are not the card's body lines.
struct SubEntry {
    SourceLine headword;
    std::size_t bodyCount;
};

// Where a card's lines end in its batch's lists; it begins where the card before it ends.
struct CardEnd {
    std::size_t headwords;
    std::size_t body;
    std::size_t subEntries;
    std::size_t subEntryBody;
};

// Whole cards, one after another as the source holds them, with their lines' bytes and the
// encoding that makes them text: the source's, as far as it was decided when the cards were
// handed over, which is right for all their lines (see SourceEncoding). All come from one source:
// the main one, or a file that a source includes, which `source` names (sourceLineName).
struct CardBatch {
    SourceBytes bytes;
    std::vector<SourceLine> headwords;
    std::vector<SourceLine> body;
    std::vector<SubEntry> subEntries;
    // The body lines of the sub-entries, one sub-entry's after another's.
    std::vector<SourceLine> subEntryBody;
    std::vector<CardEnd> cards;
    TextEncoding encoding;
    std::string source;
};

// One card of a batch: its headword lines (at least one), its body lines, and its sub-entries
// with their body lines, each in source order, and the encoding of their bytes.
struct Card {
    const char* bytes;
    const SourceLine* headwords;
    std::size_t headwordCount;
    const SourceLine* body;
    std::size_t bodyCount;
    const SubEntry* subEntries = nullptr;
    std::size_t subEntryCount = 0;
    const SourceLine* subEntryBody = nullptr;
    const TextEncoding* encoding = nullptr;
    // Empty for the main source, else the path of the included file the lines come from.
    const std::string* source = nullptr;
};

Card cardAt(const CardBatch& batch, std::size_t index);

// The line model's state: whether the entry being read has its headword, so that the next
// headword line ends it.
struct EntryReading {
    bool hasHeadword = false;
};

// Card reading's state: whether the card being read has headword lines, and body lines after
// them, so that the next headword line ends it, and whether a sub-entry is open, taking the body
// lines.
struct CardReading {
    bool hasHeadwords = false;
    bool hasBody = false;
    bool inSubEntry = false;
};

// The length of the text that body lines make so far, counted in bytes until that count passes
// the most a text holds and then exactly, up to each line's NUL byte.
struct GatheredLength {
    std::int64_t length = 0;
    bool exact = false;
};

// The card being gathered, for the limits of a text: the line of its first headword, which
// messages name it by, and the length of its body lines' text, and of its open sub-entry's.
struct GatheredCard {
    std::int64_t firstHeadwordLine = 0;
    GatheredLength body;
    GatheredLength subEntry;
};

// A line whose end has not been read yet: how much of it has been looked at for a NUL byte, and
// once its text is known to end (at a NUL byte, or as a directive) how many of its bytes are kept,
// the others being dropped as they come.
struct UnfinishedLine {
    std::size_t lookedAt = 0;
    std::size_t kept = 0;
    bool dropping = false;
    // A body line in card reading: whether its indent has ended, and where.
    bool pastIndent = false;
    std::size_t indent = 0;
};

// Where the source being read came from: for a file that a source includes, the path as its
// directive writes it, which messages name its lines by, and the file opened; for the main
// source, no name and the directory and identity that its includes start from.
struct SourceOrigin {
    std::string name;
    IncludedFile file;
};

// A source whose reading waits while a file that it includes is read, as it stood after the
// include's line.
struct SuspendedSource {
    SourceOrigin origin;
    std::streambuf* input;
    SourceEncoding encoding;
    CommentReading comments;
    std::int64_t lineNumber;
    bool inputEnded;
    // The include's line.
    std::int64_t includeLine;
    // The bytes it had read after that line; its comment marks count from their start.
    std::string readAhead;
};

struct SourceReader {
    SourceReader(std::streambuf& source, bool readsCards, SourceEncoding sourceEncoding = SourceEncoding(),
                 const SourceIncludes& sourceIncludes = SourceIncludes())
        : input(&source), cards(readsCards), encoding(std::move(sourceEncoding)), includes(sourceIncludes),
          unicode(encoding.encoding.unicode())
    {
        origin.file.directory = includes.directory;
        origin.file.identity = includes.identity;
    }

    std::streambuf* input;
    bool cards;
    // The source's encoding, decided from the bytes as they are read.
    SourceEncoding encoding;
    EntryReading entryReading;
    CardReading cardReading;
    GatheredCard gathered;
    UnfinishedLine unfinished;
    CommentReading comments;
    // The bytes read: the complete cards not yet handed on, the card being gathered and the
    // lines read ahead.
    CardBatch read;
    // How many of the bytes read have been sorted into lines; the rest are read ahead.
    std::size_t sorted = 0;
    // The source's lines read so far, and the first of them that the line being sorted takes
    // (a comment may join several).
    std::int64_t lineNumber = 0;
    std::int64_t lineStart = 0;
    // Whether a comment was removed from the line being sorted.
    bool lineHadComment = false;
    bool inputEnded = false;
    bool ended = false;
    // What ended the reading early, thrown once the cards before it have been handed on.
    std::exception_ptr failure;
    // The source being read, and those that include it, the innermost last.
    SourceOrigin origin;
    std::vector<SuspendedSource> including;
    SourceIncludes includes;
    // Whether an included file's encoding is decided in the Unicode mode.
    bool unicode;
    // A change of source, made once the cards before it have been handed on: into a file just
    // opened, or back out of the included file that has ended.
    std::optional<SourceOrigin> entering;
    bool leaving = false;
};

// Reads whole cards into `batch`, whose cards are dropped and whose room is reused, until their
// bytes of the source and their line records take at least `bytes` bytes or the source ends; false when it has ended and no
// card is left. A line or an entry whose text would pass the most a text holds (maxTextLength),
// or a failure to read, ends the reading as soon as it is met: the cards before it are read
// first, and the next call throws (a std::runtime_error with the message that names the line).
// So does, in card reading, a comment that is never closed, an include that can't be read (its
// file missing, or a read of it failing), or one of a file already being read or more than
// maxIncludeDepth deep.
bool readCards(SourceReader& reader, CardBatch& batch, std::size_t bytes);
