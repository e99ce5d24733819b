#include "run/utf16.h"

#include "rules/text.h"

#include <QTextCodec>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

using namespace std::string_view_literals;

namespace {

// Whether `head` opens with a first line as unmarkedUtf16Codec describes it, in the byte order
// where the NUL of each unit stands at `nulAt` (1 little-endian, 0 big-endian).
bool opensWithNarrowLine(std::string_view head, std::size_t nulAt)
{
    for (std::size_t at = 0; at + 1 < head.size(); at += 2) {
        const auto c = static_cast<unsigned char>(head[at + 1 - nulAt]);
        if (head[at + nulAt] != '\0')
            return false;
        if (c == '\n')
            return at != 0;
        if (c < 0x20 && c != '\t' && c != '\r')
            return false;
    }
    return false;
}

// Qt's UTF-16 decoder passes unpaired surrogates through and its UTF-8 encoder writes '?' for
// them; and a pair split between two chunks would be two unpaired halves. So: pairs are kept,
// a high surrogate that ends an unfinished source is held back, every other surrogate is U+FFFD.
QByteArray utf8FromDecodedText(Utf16Decoding& decoding, QString text, bool sourceEnded)
{
    QChar* chars = text.data();
    const TextIndex size = text.size();
    for (TextIndex i = 0; i < size; ++i) {
        if (chars[i].isHighSurrogate()) {
            if (i + 1 < size && chars[i + 1].isLowSurrogate()) {
                ++i;
            } else if (i + 1 == size && !sourceEnded) {
                decoding.heldHighSurrogate = chars[i];
                text.chop(1);
                break;
            } else {
                chars[i] = QChar::ReplacementCharacter;
            }
        } else if (chars[i].isLowSurrogate()) {
            chars[i] = QChar::ReplacementCharacter;
        }
    }
    return text.toUtf8();
}

} // namespace

const char* unmarkedUtf16Codec(std::string_view head)
{
    if (head.substr(0, 2) == "#\0"sv || opensWithNarrowLine(head, 1))
        return "UTF-16LE";
    if (head.substr(0, 2) == "\0#"sv || opensWithNarrowLine(head, 0))
        return "UTF-16BE";
    return nullptr;
}

Utf16Decoding startUtf16Decoding(const char* codecName)
{
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    if (codec == nullptr)
        throw std::logic_error(std::string("no Qt codec ") + codecName);
    return Utf16Decoding{std::unique_ptr<QTextDecoder>(codec->makeDecoder(QTextCodec::IgnoreHeader)), QString()};
}

QByteArray utf8FromUtf16(Utf16Decoding& decoding, const char* bytes, std::size_t size)
{
    QString text;
    text.swap(decoding.heldHighSurrogate);
    while (size > 0) {
        const int part = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        text += decoding.decoder->toUnicode(bytes, part);
        bytes += part;
        size -= static_cast<std::size_t>(part);
    }
    return utf8FromDecodedText(decoding, std::move(text), false);
}

QByteArray finishUtf16Decoding(Utf16Decoding& decoding)
{
    QString text;
    text.swap(decoding.heldHighSurrogate);
    if (decoding.decoder->needsMoreData())
        text += QChar(QChar::ReplacementCharacter);
    return utf8FromDecodedText(decoding, std::move(text), true);
}
