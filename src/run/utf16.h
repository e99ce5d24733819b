#pragma once

#include <QByteArray>
#include <QString>
#include <QTextDecoder>

#include <cstddef>
#include <memory>
#include <string_view>

// UTF-16 sources are turned into UTF-8 before the line loop sees them, so that they read like
// any other source. This is a change of encoding of the whole source, unrelated to the Latin-1
// mapping between bytes and rule text.
struct Utf16Decoding {
    std::unique_ptr<QTextDecoder> decoder;
    // A high surrogate that ended the last chunk, waiting for its low half.
    QString heldHighSurrogate;
};

// How many bytes at the head of a source unmarkedUtf16Codec looks at, at most.
constexpr std::size_t unmarkedUtf16Head = 256;

// The codec of a source without a byte-order mark whose first bytes, `head` (unmarkedUtf16Head of
// them, or all if the source is shorter), show UTF-16: "UTF-16LE", "UTF-16BE", or none. They
// show it when the source opens with "#" in UTF-16 (23 00, or 00 23 big-endian), or when its
// first line, LF included, lies in the head and is at least one character from U+0020 to U+00FF,
// TAB or CR, followed by LF: a NUL beside each byte that is not NUL (xx 00, or 00 xx big-endian),
// the LF 0A 00 or 00 0A. Read as bytes, such a source would hold a NUL after every character of
// its first line and at the start of its second, which no text does.
const char* unmarkedUtf16Codec(std::string_view head);

// Starts decoding with Qt's decoder for `codecName` ("UTF-16LE" or "UTF-16BE"). The byte-order
// mark must already be consumed: a U+FEFF that follows is kept as text.
Utf16Decoding startUtf16Decoding(const char* codecName);

// The UTF-8 bytes of the next chunk of UTF-16 bytes. A chunk may end anywhere, also inside a
// character or between the halves of a surrogate pair; what is cut off waits for the next one.
// An unpaired surrogate becomes U+FFFD.
QByteArray utf8FromUtf16(Utf16Decoding& decoding, const char* bytes, std::size_t size);

// The UTF-8 bytes of what is left at the end of the source: U+FFFD for a final odd byte or a
// final high surrogate, nothing otherwise.
QByteArray finishUtf16Decoding(Utf16Decoding& decoding);
