#include "run/utf16.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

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

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Writes the UTF-8 of `c`, not a surrogate.
char* writeCharacter(char* out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Writes the unit `c`: pairs are kept, a high surrogate is held until the next unit tells, and
// every other surrogate is U+FFFD.
char* writeUnit(Utf16Decoding& decoding, char* out, char16_t c)
{
    if (decoding.heldHighSurrogate != 0) {
        const char16_t high = decoding.heldHighSurrogate;
        decoding.heldHighSurrogate = 0;
        if (isLowSurrogate(c))
            return writeCharacter(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (c - 0xDC00));
        out = writeCharacter(out, 0xFFFD);
    }
    if (isHighSurrogate(c)) {
        decoding.heldHighSurrogate = c;
        return out;
    }
    return writeCharacter(out, isLowSurrogate(c) ? char32_t(0xFFFD) : char32_t(c));
}

template <bool bigEndian>
char16_t unitAt(const unsigned char* p)
{
    return bigEndian ? static_cast<char16_t>((p[0] << 8) | p[1]) : static_cast<char16_t>(p[0] | (p[1] << 8));
}

// The bits of 8 bytes, 4 units as they lie in memory, that only a unit above ASCII sets.
template <bool bigEndian>
std::uint64_t nonAsciiMask()
{
    const unsigned char unit[2] = {bigEndian ? 0xFF : 0x80, bigEndian ? 0x80 : 0xFF};
    unsigned char bytes[8];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = unit[i % 2];
    std::uint64_t mask = 0;
    std::memcpy(&mask, bytes, sizeof mask);
    return mask;
}

// Where the ASCII byte of a unit lies in the machine's reading of its two bytes.
template <bool bigEndian>
constexpr unsigned asciiShift = bigEndian == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? 8 : 0;

template <bool bigEndian>
char* writeUnits(Utf16Decoding& decoding, const unsigned char* p, const unsigned char* end, char* out)
{
    while (end - p >= 2) {
        const char16_t c = unitAt<bigEndian>(p);
        if (decoding.heldHighSurrogate != 0 || c >= 0x800) {
            out = writeUnit(decoding, out, c);
            p += 2;
            continue;
        }
        // Two bytes, as for Latin, Greek or Cyrillic letters, without a call.
        if (c >= 0x80) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            p += 2;
            continue;
        }
        // A run of ASCII, in blocks: a byte mask tells 16 units at once, and the units are
        // narrowed as the machine holds them, which the compiler turns into vector code.
        constexpr std::ptrdiff_t block = 16;
        while (end - p >= 2 * block) {
            std::uint64_t words[4];
            std::memcpy(words, p, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & nonAsciiMask<bigEndian>()) != 0)
                break;
            std::uint16_t units[block];
            std::memcpy(units, p, sizeof units);
            unsigned char narrowed[block];
            for (std::ptrdiff_t j = 0; j < block; ++j)
                narrowed[j] = static_cast<unsigned char>(units[j] >> asciiShift<bigEndian>);
            std::memcpy(out, narrowed, block);
            out += block;
            p += 2 * block;
        }
        while (end - p >= 2 && unitAt<bigEndian>(p) < 0x80) {
            *out++ = static_cast<char>(unitAt<bigEndian>(p));
            p += 2;
        }
    }
    if (p != end) {
        decoding.oddByteHeld = true;
        decoding.oddByte = *p;
    }
    return out;
}

constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD"sv;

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
    const std::string_view name(codecName);
    if (name != "UTF-16LE"sv && name != "UTF-16BE"sv)
        throw std::logic_error(std::string("no UTF-16 codec ") + codecName);
    Utf16Decoding decoding;
    decoding.bigEndian = name == "UTF-16BE"sv;
    return decoding;
}

void appendUtf8FromUtf16(Utf16Decoding& decoding, const char* bytes, std::size_t size, std::string& utf8)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = p + size;
    const std::size_t start = utf8.size();
    // At most three bytes a unit (a pair of units makes four), and three for a high surrogate
    // held from the last chunk that turns out unpaired.
    utf8.resize(start + 3 * (size / 2 + 2));
    char* const first = &utf8[start];
    char* out = first;
    if (decoding.oddByteHeld && p != end) {
        const unsigned char pair[2] = {decoding.oddByte, *p++};
        decoding.oddByteHeld = false;
        out = writeUnit(decoding, out, decoding.bigEndian ? unitAt<true>(pair) : unitAt<false>(pair));
    }
    out = decoding.bigEndian ? writeUnits<true>(decoding, p, end, out) : writeUnits<false>(decoding, p, end, out);
    utf8.resize(start + static_cast<std::size_t>(out - first));
}

void finishUtf16Decoding(Utf16Decoding& decoding, std::string& utf8)
{
    if (decoding.heldHighSurrogate != 0)
        utf8 += replacementUtf8;
    if (decoding.oddByteHeld)
        utf8 += replacementUtf8;
    decoding.heldHighSurrogate = 0;
    decoding.oddByteHeld = false;
}
