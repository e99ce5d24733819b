/*
 * Strips comments between "{{" and "}}" out of source text in place, block by block, and keeps
 * line numbers right for the text that remains. CommentReading carries over between blocks whether
 * a comment is open, whether the next byte is escaped, and the marks not yet taken. A mark pairs a
 * position in the kept bytes with the line ends removed there, which are added to the line number
 * when it is taken. Marks must be cut or shifted along with the kept bytes.
 */
#include "convert/comments.h"

#include <algorithm>
#include <cstring>

namespace {

// Whether the byte at `at` is escaped: an odd run of backslashes stands right before it. The run
// is looked for back to `from`; `escapedAtFrom` says whether the byte at `from` is escaped by
// the bytes before it.
bool isEscapedAt(const char* bytes, std::size_t from, std::size_t at, bool escapedAtFrom)
{
    std::size_t run = 0;
    while (at - run > from && bytes[at - run - 1] == '\\')
        ++run;
    const bool odd = run % 2 == 1;
    // A run that reaches `from` continues the block before: if the byte at `from` is an escaped
    // backslash, a run of one leaves the next byte unescaped.
    return at - run == from ? odd != escapedAtFrom : odd;
}

// The comment that has just ended, or the source with it, stood at `at` in the bytes kept.
void markComment(CommentReading& comments, const char* bytes, std::size_t at)
{
    std::vector<CommentMark>& marks = comments.marks;
    // Comments with no kept line end between them share one mark. Without an untaken mark nothing
    // is scanned, so markLineChecked may then be stale.
    const bool sameLine =
        comments.next < marks.size() &&
        std::memchr(bytes + comments.markLineChecked, '\n', at - comments.markLineChecked) == nullptr;
    if (sameLine)
        marks.back().lineEnds += comments.lineEnds;
    else
        marks.push_back({at, comments.lineEnds});
    comments.markLineChecked = at;
    comments.lineEnds = 0;
    comments.inside = false;
    comments.closing = false;
    comments.escaped = false;
}

} // namespace

// Returns the new end of the kept bytes: "a{{x\ny}}b" becomes "ab", with a mark at 1 that carries
// one line end.
std::size_t removeComments(CommentReading& comments, char* bytes, std::size_t from, std::size_t end,
                           bool sourceEnded)
{
    std::size_t in = from;
    std::size_t out = from;
    const auto keepUpTo = [&](std::size_t to) {
        if (out != in)
            std::memmove(bytes + out, bytes + in, to - in);
        out += to - in;
        in = to;
    };
    while (in < end) {
        if (comments.inside) {
            if (comments.closing) {
                comments.closing = false;
                if (bytes[in] == '}') {
                    ++in;
                    markComment(comments, bytes, out);
                    continue;
                }
            }
            const void* found = std::memchr(bytes + in, '}', end - in);
            const std::size_t brace = found == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
            comments.lineEnds += std::count(bytes + in, bytes + brace, '\n');
            if (brace + 1 >= end) {
                // A "}" as the block's last byte may be half of "}}"; the first byte of the next
                // block decides.
                comments.closing = brace < end;
                in = end;
                break;
            }
            in = brace + 1;
            if (bytes[in] == '}') {
                ++in;
                markComment(comments, bytes, out);
            }
            continue;
        }
        const void* found = std::memchr(bytes + in, '{', end - in);
        if (found == nullptr) {
            // Must come before keepUpTo, which moves the bytes and advances `in`.
            comments.escaped = isEscapedAt(bytes, in, end, comments.escaped);
            keepUpTo(end);
            break;
        }
        const auto brace = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        const bool escaped = isEscapedAt(bytes, in, brace, comments.escaped);
        comments.escaped = false;
        // Whether this last "{" opens a comment depends on the next block, so it is left out of
        // the kept bytes and flagged in heldBrace.
        if (brace + 1 == end && !escaped && !sourceEnded) {
            keepUpTo(brace);
            in = end;
            comments.heldBrace = true;
            break;
        }
        if (escaped || brace + 1 == end || bytes[brace + 1] != '{') {
            keepUpTo(brace + 1);
            continue;
        }
        keepUpTo(brace);
        in = brace + 2;
        comments.inside = true;
        comments.lineEnds = 0;
    }
    if (sourceEnded && comments.inside) {
        // An unclosed comment adds no line ends, so taking its mark leaves the number at the line
        // where it opened.
        comments.lineEnds = 0;
        markComment(comments, bytes, out);
        comments.unclosed = true;
    }
    return out;
}

void cutCommentMarks(CommentReading& comments, std::size_t size)
{
    for (std::size_t i = comments.next; i < comments.marks.size(); ++i)
        comments.marks[i].at = std::min(comments.marks[i].at, size);
    // Past the new end, it would make the unsigned scan length in markComment wrap.
    comments.markLineChecked = std::min(comments.markLineChecked, size);
}

void shiftCommentMarks(CommentReading& comments, std::size_t offset)
{
    // Taken marks may lie before `offset`, where the subtraction below would wrap.
    comments.marks.erase(comments.marks.begin(), comments.marks.begin() + static_cast<std::ptrdiff_t>(comments.next));
    comments.next = 0;
    for (CommentMark& mark : comments.marks)
        mark.at -= offset;
    comments.markLineChecked = comments.marks.empty() ? 0 : comments.markLineChecked - offset;
}

bool takeCommentMarks(CommentReading& comments, std::size_t end, std::int64_t& lineNumber)
{
    bool any = false;
    // A mark exactly at `end` is taken too, as for a comment that closes right before the line
    // end.
    while (comments.next < comments.marks.size() && comments.marks[comments.next].at <= end) {
        lineNumber += comments.marks[comments.next].lineEnds;
        ++comments.next;
        any = true;
    }
    if (comments.next == comments.marks.size()) {
        comments.marks.clear();
        comments.next = 0;
    }
    return any;
}

SourceLineFailure unclosedComment(std::int64_t line, const std::string& source)
{
    return SourceLineFailure("The comment opened on " + sourceLineName(line, source) + " is never closed", source,
                             line, "a comment opened here is never closed", "unclosed-comment");
}
