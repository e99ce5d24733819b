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
    if (writer.bytes.size() >= outputChunk)
        handOnGathered(writer);
}

} // namespace

void writeText(EntryWriter& writer, const QString& text)
{
    constexpr TextIndex piece = 1 << 16;
    for (TextIndex start = 0; start < text.size(); start += piece) {
        writer.piece.clear();
        appendOutputBytes(writer.piece, QStringView(text).mid(start, std::min(piece, text.size() - start)));
        writeWithCrLf(writer, writer.piece);
    }
}

void handOnGathered(EntryWriter& writer)
{
    if (writer.bytes.empty())
        return;
    writer.handOn(writer.bytes);
    writer.bytes.clear();
}
