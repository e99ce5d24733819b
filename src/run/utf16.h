#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 sources are turned into UTF-8 before the line loop sees them, so that they read like
// any other source. This is a change of encoding of the whole source, unrelated to the Latin-1
// mapping between bytes and rule text.
struct Utf16Decoding {
    bool bigEndian = false;
    // A byte that ended the last chunk, waiting for the other half of its unit.
    bool oddByteHeld = false;
    unsigned char oddByte = 0;
    // A high surrogate that ended the last chunk, waiting for its low half; 0 when none.
    char16_t heldHighSurrogate = 0;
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

// Starts decoding `codecName` ("UTF-16LE" or "UTF-16BE"). The byte-order mark must already be
// consumed: a U+FEFF that follows is kept as text.
Utf16Decoding startUtf16Decoding(const char* codecName);

// Appends the UTF-8 bytes of the next chunk of UTF-16 bytes to `utf8`. A chunk may end anywhere,
// also inside a character or between the halves of a surrogate pair; what is cut off waits for
// the next one. An unpaired surrogate becomes U+FFFD, so the UTF-8 is always well-formed.
void appendUtf8FromUtf16(Utf16Decoding& decoding, const char* bytes, std::size_t size, std::string& utf8);

// Appends the UTF-8 bytes of what is left at the end of the source: U+FFFD for a final odd byte
// and for a final high surrogate, nothing otherwise.
void finishUtf16Decoding(Utf16Decoding& decoding, std::string& utf8);
