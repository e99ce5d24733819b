#include "rules/text.h"

#include <QTextCodec>

#include <cstdint>
#include <cstring>

namespace {

// The bytes up to the first NUL byte.
std::size_t sizeBeforeNul(const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
}

// The length of the well-formed UTF-8 sequence at `p`, or 0 when none begins there: the
// shortest form of a character other than a surrogate, up to U+10FFFF.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned lead = p[0];
    if (lead < 0x80)
        return 1;
    const auto continues = [&](std::size_t i, unsigned least = 0x80, unsigned most = 0xBF) {
        return end - p > static_cast<std::ptrdiff_t>(i) && p[i] >= least && p[i] <= most;
    };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const bool second = lead == 0xE0 ? continues(1, 0xA0) : lead == 0xED ? continues(1, 0x80, 0x9F) : continues(1);
        return second && continues(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool second = lead == 0xF0 ? continues(1, 0x90) : lead == 0xF4 ? continues(1, 0x80, 0x8F) : continues(1);
        return second && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

// True when the well-formed sequence of three bytes at `p` is one of U+EF80 to U+EFFF, the
// characters that stand for bytes.
bool encodesByteCharacter(const unsigned char* p)
{
    return p[0] == 0xEE && p[1] >= 0xBE;
}

// The length of the sequence at `p` that the Unicode mode reads as one character, or 0 when the
// byte there stands for itself: as sequenceLength, but the characters that stand for bytes are
// read as their bytes.
std::size_t characterLength(const unsigned char* p, const unsigned char* end)
{
    const std::size_t length = sequenceLength(p, end);
    return length == 3 && encodesByteCharacter(p) ? 0 : length;
}

char32_t codePointOf(const unsigned char* p, std::size_t length)
{
    switch (length) {
    case 1:
        return p[0];
    case 2:
        return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
        return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
        return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
               (p[3] & 0x3F);
    }
}

// Widens the run of ASCII at `p`, up to `end`, into `out`; returns where both stopped. Blocks of
// 16 bytes, told ASCII by one mask, are widened through buffers of their own, which the compiler
// turns into vector code.
const unsigned char* widenAscii(const unsigned char* p, const unsigned char* end, char16_t*& out)
{
    constexpr std::ptrdiff_t block = 16;
    while (end - p >= block) {
        std::uint64_t words[2];
        std::memcpy(words, p, sizeof words);
        if (((words[0] | words[1]) & 0x8080808080808080u) != 0)
            break;
        unsigned char narrow[block];
        std::memcpy(narrow, p, block);
        char16_t wide[block];
        for (std::ptrdiff_t j = 0; j < block; ++j)
            wide[j] = narrow[j];
        std::memcpy(out, wide, sizeof wide);
        out += block;
        p += block;
    }
    while (p != end && *p < 0x80)
        *out++ = *p++;
    return p;
}

// Decodes UTF-8 that may be ill-formed, straight into the end of `text`: each byte that doesn't
// begin a well-formed sequence, or begins a character that stands for a byte, becomes the
// character that stands for it, and decoding goes on at the next byte, so the bytes of a cut or
// broken sequence each stand for themselves.
void appendTextFromUtf8(QString& text, const char* bytes, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = p + size;
    const TextIndex start = text.size();
    // A text has at most as many units as bytes.
    text.resize(start + static_cast<TextIndex>(size));
    char16_t* out = reinterpret_cast<char16_t*>(text.data()) + start;
    char16_t* const first = out;
    while (p != end) {
        if (*p < 0x80) {
            p = widenAscii(p, end, out);
            continue;
        }
        // Two bytes, as for Latin, Greek or Cyrillic letters: what characterLength tells of them.
        if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *out++ = static_cast<char16_t>(((*p & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        const std::size_t length = characterLength(p, end);
        if (length == 0) {
            *out++ = byteCharacter(*p++);
            continue;
        }
        const char32_t c = codePointOf(p, length);
        p += length;
        if (c < 0x10000) {
            *out++ = static_cast<char16_t>(c);
        } else {
            *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    text.resize(start + static_cast<TextIndex>(out - first));
}

void appendTextFromCodePage(QString& text, const char* bytes, std::size_t size, const CodePage& codePage)
{
    const TextIndex start = text.size();
    text.resize(start + static_cast<TextIndex>(size));
    char16_t* out = reinterpret_cast<char16_t*>(text.data()) + start;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[i] = byte < 0x80 ? byte : codePage[byte - 0x80];
    }
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Writes the character `c`, not ASCII, that stands at in[i - 1], taking its low half too when
// it is the high half of a pair.
char* appendUtf8(char* out, char16_t c, const char16_t* in, std::size_t& i, std::size_t size)
{
    if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (isByteCharacter(c)) {
        *out++ = static_cast<char>(c - firstByteCharacter + 0x80);
    } else if (isHighSurrogate(c) && i < size && isLowSurrogate(in[i])) {
        const char32_t code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (in[i++] - 0xDC00);
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // A lone surrogate, left by a rule that cut a pair apart or held in a rule, as U+FFFD.
        const char16_t written = isHighSurrogate(c) || isLowSurrogate(c) ? 0xFFFD : c;
        *out++ = static_cast<char>(0xE0 | (written >> 12));
        *out++ = static_cast<char>(0x80 | ((written >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (written & 0x3F));
    }
    return out;
}


} // namespace

void setMaxTextLength(std::int64_t length)
{
    textlimit::held = length;
}

TextEncoding utf8Encoding()
{
    return {TextEncoding::Kind::utf8, nullptr};
}

std::optional<TextEncoding> codePageEncoding(const char* codecName)
{
    QTextCodec* const codec = QTextCodec::codecForName(codecName);
    if (codec == nullptr)
        return std::nullopt;
    // The table is built once, from Qt's own codec, instead of being typed in. Qt gives a byte
    // that the code page leaves undefined either as U+FFFD or as the C1 control of the same
    // value (0x98 as U+0098 in windows-1251); such a byte stands for itself, as does any whose
    // character doesn't encode back to it.
    auto codePage = std::make_shared<CodePage>();
    for (unsigned byte = 0; byte < 0x100; ++byte) {
        const char c = static_cast<char>(byte);
        QTextCodec::ConverterState toState(QTextCodec::IgnoreHeader);
        const QString decoded = codec->toUnicode(&c, 1, &toState);
        const bool one = toState.invalidChars == 0 && toState.remainingChars == 0 && decoded.size() == 1;
        if (byte < 0x80) {
            if (!one || decoded[0].unicode() != byte)
                return std::nullopt;
            continue;
        }
        QTextCodec::ConverterState fromState(QTextCodec::IgnoreHeader);
        const QByteArray back = one ? codec->fromUnicode(decoded.constData(), 1, &fromState) : QByteArray();
        const char16_t character = one ? decoded[0].unicode() : char16_t(0xFFFD);
        const bool defined = one && fromState.invalidChars == 0 && back.size() == 1 && back[0] == c &&
                             character != 0xFFFD && !(character >= 0x80 && character <= 0x9F) &&
                             !isHighSurrogate(character) && !isLowSurrogate(character) &&
                             !isByteCharacter(character);
        (*codePage)[byte - 0x80] = defined ? character : byteCharacter(static_cast<unsigned char>(byte));
    }
    return TextEncoding{TextEncoding::Kind::codePage, std::move(codePage)};
}

bool isWellFormedUtf8(const char* bytes, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = p + size;
    while (p != end) {
        const std::size_t length = sequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

void checkUtf8(Utf8Check& check, const char* bytes, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = p + size;
    for (; p != end && !check.broken; ++p) {
        const unsigned byte = *p;
        if (check.wanted != 0) {
            check.broken = byte < check.least || byte > check.most;
            --check.wanted;
            check.least = 0x80;
            check.most = 0xBF;
            continue;
        }
        // The lead bytes and the ranges of the byte after them, as sequenceLength takes them.
        if (byte < 0x80)
            continue;
        if (byte >= 0xC2 && byte <= 0xDF) {
            check.wanted = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            check.wanted = 2;
            check.least = byte == 0xE0 ? 0xA0 : 0x80;
            check.most = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            check.wanted = 3;
            check.least = byte == 0xF0 ? 0x90 : 0x80;
            check.most = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            check.broken = true;
        }
    }
}

std::int64_t textLength(const char* bytes, std::size_t size, const TextEncoding& encoding)
{
    size = sizeBeforeNul(bytes, size);
    if (encoding.kind != TextEncoding::Kind::utf8)
        return static_cast<std::int64_t>(size);
    // A character of four bytes is two units; every other sequence, and every byte that stands
    // for itself, one.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = p + size;
    std::int64_t length = 0;
    while (p != end) {
        const std::size_t sequence = characterLength(p, end);
        length += sequence == 4 ? 2 : 1;
        p += sequence == 0 ? 1 : sequence;
    }
    return length;
}

void appendTextFromBytes(QString& text, const char* bytes, std::size_t size)
{
    size = sizeBeforeNul(bytes, size);
    if (size > static_cast<std::size_t>(maxTextLength))
        throw TextTooLong();
    requireTextLength(text.size() + static_cast<std::int64_t>(size));
    text.append(QLatin1String(bytes, static_cast<TextIndex>(size)));
}

void appendTextFromUnicodeBytes(QString& text, const char* bytes, std::size_t size, const TextEncoding& encoding)
{
    size = sizeBeforeNul(bytes, size);
    // A text has at most as many units as bytes; only near the limit do they need counting.
    if (text.size() + static_cast<std::int64_t>(size) > maxTextLength)
        requireTextLength(text.size() + textLength(bytes, size, encoding));
    if (encoding.kind == TextEncoding::Kind::utf8)
        appendTextFromUtf8(text, bytes, size);
    else
        appendTextFromCodePage(text, bytes, size, *encoding.codePage);
}

QString textFromBytes(const char* bytes, std::size_t size)
{
    QString text;
    appendTextFromBytes(text, bytes, size);
    return text;
}

QString textFromBytes(const std::string& bytes)
{
    return textFromBytes(bytes.data(), bytes.size());
}

QString textFromBytes(const std::string& bytes, const TextEncoding& encoding)
{
    QString text;
    appendTextFromBytes(text, bytes.data(), bytes.size(), encoding);
    return text;
}

QString ruleTextFromBytes(const std::string& bytes, const TextEncoding& encoding)
{
    if (encoding.kind != TextEncoding::Kind::utf8)
        return textFromBytes(bytes, encoding);
    std::string replaced = bytes;
    for (std::size_t i = replaced.find('\xED'); i != std::string::npos && i + 2 < replaced.size();
         i = replaced.find('\xED', i + 1)) {
        const auto second = static_cast<unsigned char>(replaced[i + 1]);
        const auto third = static_cast<unsigned char>(replaced[i + 2]);
        if (second >= 0xA0 && second <= 0xBF && third >= 0x80 && third <= 0xBF)
            replaced.replace(i, 3, "\xEF\xBF\xBD");
    }
    return textFromBytes(replaced, encoding);
}

void appendBytesFromText(std::string& bytes, QStringView text)
{
    const std::size_t start = bytes.size();
    bytes.resize(start + static_cast<std::size_t>(text.size()));
    char* out = &bytes[start];
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    // Blocks of a fixed size let the compiler use vector instructions.
    constexpr qsizetype block = 16;
    qsizetype i = 0;
    for (; i + block <= size; i += block) {
        for (qsizetype j = 0; j < block; ++j)
            out[i + j] = static_cast<char>(in[i + j]);
    }
    for (; i < size; ++i)
        out[i] = static_cast<char>(in[i]);
}

void appendUtf8FromText(std::string& bytes, QStringView text)
{
    const char16_t* in = text.utf16();
    const std::size_t size = static_cast<std::size_t>(text.size());
    const std::size_t start = bytes.size();
    // At most three bytes a unit: a pair of units makes four.
    bytes.resize(start + 3 * size);
    char* const first = &bytes[start];
    char* out = first;
    std::size_t i = 0;
    while (i < size) {
        const char16_t c = in[i];
        if (c >= 0x80) {
            ++i;
            out = appendUtf8(out, c, in, i, size);
            continue;
        }
        // A run of ASCII, in blocks of a fixed size that the compiler turns into vector code.
        constexpr std::size_t block = 8;
        while (i + block <= size) {
            char16_t any = 0;
            for (std::size_t j = 0; j < block; ++j)
                any |= in[i + j];
            if (any >= 0x80)
                break;
            for (std::size_t j = 0; j < block; ++j)
                out[j] = static_cast<char>(in[i + j]);
            out += block;
            i += block;
        }
        while (i < size && in[i] < 0x80)
            *out++ = static_cast<char>(in[i++]);
    }
    bytes.resize(start + static_cast<std::size_t>(out - first));
}

QByteArray bytesFromText(const QString& text)
{
    std::string bytes;
    appendBytesFromText(bytes, text);
    return QByteArray(bytes.data(), static_cast<TextIndex>(bytes.size()));
}

std::string bytesFromText(const QString& text, const TextEncoding& encoding)
{
    std::string bytes;
    appendBytesFromText(bytes, text, encoding);
    return bytes;
}
