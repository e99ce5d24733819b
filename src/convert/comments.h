#pragma once

#include "convert/includes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Comments of DSL cards, removed from the source's bytes as they are read, before any line is
// sorted: a comment runs from "{{" that no backslash escapes to the next "}}", over any number
// of lines, and its line ends go with it, so the text before and after it joins. Inside a
// comment nothing is escaped; outside, a backslash escapes the byte after it, so "\{{" is text.
// A comment that is never closed runs to the end of the source, which is then not read
// faithfully: the reading fails at its line (unclosedComment). Nothing of a comment is kept,
// however long it is.

// Where a comment stood in the bytes kept: the lines of the source, counted on, skip the line
// ends it removed, and a line left blank by a comment is skipped.
struct CommentMark {
    std::size_t at;
    std::int64_t lineEnds;
};

struct CommentReading {
    bool inside = false;
    // Outside a comment: the bytes kept so far end in a backslash that escapes the next byte.
    bool escaped = false;
    // Outside a comment: the bytes read so far ended in "{" that may open one; it is not kept
    // until the next byte tells.
    bool heldBrace = false;
    // Inside a comment: the bytes read so far ended in "}".
    bool closing = false;
    // The line ends of the comment being read.
    std::int64_t lineEnds = 0;
    // The comments of the lines not yet sorted, in order, from `next` on. Comments in one line
    // share one mark, so that a long line of many comments needs one.
    std::vector<CommentMark> marks;
    std::size_t next = 0;
    // Where the bytes after the last mark are known to hold no line end up to.
    std::size_t markLineChecked = 0;
    // The source ended inside a comment: its mark, which adds no line ends, is the last.
    bool unclosed = false;
};

// Removes the comments from the bytes read at `from` up to `end`, moving the bytes kept
// together, and returns where they end. With `sourceEnded`, these are the last bytes of the
// source: a "{" at the end is text, and a comment still open ends here.
std::size_t removeComments(CommentReading& comments, char* bytes, std::size_t from, std::size_t end,
                           bool sourceEnded);

// The bytes kept are cut at `size`: marks after it move to it.
void cutCommentMarks(CommentReading& comments, std::size_t size);

// The bytes kept before `offset` are gone and the rest has moved to the start.
void shiftCommentMarks(CommentReading& comments, std::size_t offset);

// Takes the marks of the line that ends at `end` (its LF, or the end of the last line): adds the
// line ends of its comments to `lineNumber`, and returns whether it held a comment.
bool takeCommentMarks(CommentReading& comments, std::size_t end, std::int64_t& lineNumber);

// "The comment opened on line 12 is never closed", the line named as sourceLineName names it.
SourceLineFailure unclosedComment(std::int64_t line, const std::string& source);
