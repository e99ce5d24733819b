/*
 * Text passes through two buffers here: each piece is encoded into `piece`, then copied with its
 * line ends changed into `gathered`, which goes to `handOn` once it is large enough. Without
 * marked lines that can happen after any piece, even inside an entry line. With them it waits for
 * the end of the entry line, whose offsets count from the start of `gathered`. What remains below
 * outputChunk stays there until handOnGathered is called.
 */
#include "convert/entrywriter.h"

#include "convert/textbytes.h"

#include <algorithm>
#include <cstring>

namespace {

void writeWithCrLf(EntryWriter& writer, const std::string& bytes)
{
    std::string& out = writer.gathered.bytes;
    const char* begin = bytes.data();
    const char* const end = begin + bytes.size();
    while (begin != end) {
        const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
        if (lf == nullptr) {
            out.append(begin, end);
            break;
        }
        const char* lineEnd = static_cast<const char*>(lf);
        out.append(begin, lineEnd);
        out.append("\r\n", 2);
        begin = lineEnd + 1;
    }
    // A hand-over here would empty the chunk between a marked line's headword and its end, so
    // writeEntryLine makes this check itself.
    if (out.size() >= outputChunk && !writer.marksLines)
        handOnGathered(writer);
}

} // namespace

void writeText(EntryWriter& writer, const QString& text, const TextEncoding& encoding)
{
    constexpr TextIndex piece = 1 << 16;
    for (TextIndex start = 0; start < text.size();) {
        TextIndex size = std::min(piece, text.size() - start);
        // If units 65535 and 65536 are such a pair, the first piece takes 65537 units and the next
        // starts after both.
        if (start + size < text.size() && text[start + size - 1].isHighSurrogate() &&
            text[start + size].isLowSurrogate())
            ++size;
        writer.piece.clear();
        appendOutputBytes(writer.piece, QStringView(text).mid(start, size), encoding);
        writeWithCrLf(writer, writer.piece);
        start += size;
    }
}

void writeEntryLine(EntryWriter& writer, const QString& headword, const QString& translation,
                    const TextEncoding& encoding, std::int64_t line, const std::string& source)
{
    writeText(writer, headword, encoding);
    if (!writer.marksLines) {
        writeText(writer, translation, encoding);
        return;
    }
    // Taken after the line ends are changed, so both offsets count output bytes, while the
    // translation's length counts units of its text.
    const std::size_t headwordEnd = writer.gathered.bytes.size();
    writeText(writer, translation, encoding);
    writer.gathered.lines.push_back({headwordEnd, writer.gathered.bytes.size(), translation.size(), line, source});
    if (writer.gathered.bytes.size() >= outputChunk)
        handOnGathered(writer);
}

void handOnGathered(EntryWriter& writer)
{
    if (writer.gathered.bytes.empty() && writer.gathered.lines.empty())
        return;
    writer.handOn(writer.gathered);
    writer.gathered.bytes.clear();
    writer.gathered.lines.clear();
}
