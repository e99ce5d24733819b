/*
 * Encodes text piece by piece, expands its line ends and gathers the bytes until there are enough
 * to hand on. What remains below that amount stays in the buffer until the caller hands it on.
 */
#include "convert/entrywriter.h"

#include "convert/textbytes.h"

#include <algorithm>
#include <cstring>

namespace {

void writeWithCrLf(EntryWriter& writer, const std::string& bytes)
{
    const char* begin = bytes.data();
    const char* const end = begin + bytes.size();
    while (begin != end) {
        const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
        if (lf == nullptr) {
            writer.bytes.append(begin, end);
            break;
        }
        const char* lineEnd = static_cast<const char*>(lf);
        writer.bytes.append(begin, lineEnd);
        writer.bytes.append("\r\n", 2);
        begin = lineEnd + 1;
    }
    // Tested once a piece is complete, so the buffer may pass `outputChunk` by up to one piece's
    // bytes.
    if (writer.bytes.size() >= outputChunk)
        handOnGathered(writer);
}

} // namespace

void writeText(EntryWriter& writer, const QString& text, const TextEncoding& encoding)
{
    constexpr TextIndex piece = 1 << 16;
    for (TextIndex start = 0; start < text.size();) {
        TextIndex size = std::min(piece, text.size() - start);
        // A cut between two surrogate halves is moved one unit on, making that piece 65537 units
        // instead of 65536.
        if (start + size < text.size() && text[start + size - 1].isHighSurrogate() &&
            text[start + size].isLowSurrogate())
            ++size;
        writer.piece.clear();
        appendOutputBytes(writer.piece, QStringView(text).mid(start, size), encoding);
        writeWithCrLf(writer, writer.piece);
        start += size;
    }
}

void handOnGathered(EntryWriter& writer)
{
    if (writer.bytes.empty())
        return;
    writer.handOn(writer.bytes);
    writer.bytes.clear();
}
