#include "run/utf16.h"

#include "rules/text.h"

#include <QTextCodec>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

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
