#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// In the byte model, the default, every text of the tool holds one character per byte, the
// character's code being the byte's value (Latin-1). Bytes therefore pass through rules
// unchanged, whatever their encoding.
//
// In the Unicode mode a text holds the characters that the bytes encode, in UTF-16 as QString
// keeps them, and is written back as UTF-8. A byte that encodes no character (a byte of
// ill-formed UTF-8, or one that the code page leaves undefined) becomes one character of its
// own: the private-use character U+EF00 + byte. It is one UTF-16 unit, so "." and negated
// classes match it and no letter or class does, and it is written back as its byte. It is no
// surrogate, so it never pairs with the half of a pair that a rule has cut apart. To keep the
// byte it stands for its own, the source's U+EF80 to U+EFFF themselves are read as their three
// bytes, each standing for itself. A lone surrogate, as a rule may leave by cutting a pair apart,
// is written as U+FFFD, so the output is never ill-formed UTF-8 of the tool's making.

// What Qt counts a text's characters and positions in: int in Qt 5, qsizetype in Qt 6.
using TextIndex = decltype(std::declval<const QString&>().size());

// The most characters a text can hold. Qt keeps a QString's characters, two bytes each, with a
// small header and a closing NUL in one block whose size in bytes is a TextIndex: at most
// 2^31 - 1 bytes in Qt 5.
inline constexpr std::int64_t mostTextLength =
    (std::numeric_limits<TextIndex>::max() - 64) / static_cast<std::int64_t>(sizeof(QChar)) - 1;

namespace textlimit {
inline std::int64_t held = mostTextLength;
}

// The most characters that the tool lets a text hold: mostTextLength, unless a test has lowered
// it (setMaxTextLength).
inline const std::int64_t& maxTextLength = textlimit::held;

// Lowers maxTextLength to `length`, before a conversion starts, so that a test meets the limit
// with texts of a few bytes where the real one takes gigabytes: the same code checks either.
void setMaxTextLength(std::int64_t length);

// Thrown where a text would grow past maxTextLength.
struct TextTooLong : std::length_error {
    TextTooLong() : std::length_error("a text would pass the most characters a text can hold") {}
    // The rule that would have made the text so long, numbered from 1, and the key of its rule
    // set; 0 when no rule did.
    unsigned rule = 0;
    const char* ruleSet = nullptr;
    // Set when the text is too long for a regular expression to search, rather than to hold.
    bool toSearch = false;
};

// Throws TextTooLong unless a text of `length` characters can be held.
inline void requireTextLength(std::int64_t length)
{
    if (length > maxTextLength)
        throw TextTooLong();
}

// The most characters a regular expression can search: QRegExp counts them in an int, in Qt 6
// too, and the searches go one past the end of the text. Qt 5's texts never reach it.
inline constexpr std::int64_t maxSearchLength = std::numeric_limits<int>::max() - 1;

// Throws TextTooLong, marked as too long to search, unless a text of `length` characters can be
// searched.
inline void requireSearchLength(std::int64_t length)
{
    if (length > maxSearchLength) {
        TextTooLong failure;
        failure.toSearch = true;
        throw failure;
    }
}

// The character that stands for a byte 0x80 to 0xFF that encodes no character, and the first
// and last of them.
inline constexpr char16_t firstByteCharacter = 0xEF80;
inline constexpr char16_t lastByteCharacter = 0xEFFF;
inline constexpr char16_t byteCharacter(unsigned char byte)
{
    return static_cast<char16_t>(firstByteCharacter + (byte - 0x80));
}
inline constexpr bool isByteCharacter(char16_t c)
{
    return c >= firstByteCharacter && c <= lastByteCharacter;
}

// The characters of the bytes 0x80 to 0xFF of a code page; the bytes below are ASCII.
using CodePage = std::array<char16_t, 128>;

// How bytes become text and text becomes bytes.
struct TextEncoding {
    enum class Kind : unsigned char {
        // The byte model: one character per byte, and back.
        latin1,
        // The Unicode mode, for UTF-8 bytes; text is written back as UTF-8.
        utf8,
        // The Unicode mode, for the bytes of a code page; text is written back as UTF-8.
        codePage,
    };
    Kind kind = Kind::latin1;
    // With Kind::codePage.
    std::shared_ptr<const CodePage> codePage;

    bool unicode() const { return kind != Kind::latin1; }
};

TextEncoding utf8Encoding();

// The code page that Qt's codec `codecName`, such as "windows-1251", decodes; none when Qt has
// no such codec or it is not a code page of one byte per character over ASCII.
std::optional<TextEncoding> codePageEncoding(const char* codecName);

// True when `size` bytes are well-formed UTF-8: every character in its shortest form, none a
// surrogate or above U+10FFFF.
bool isWellFormedUtf8(const char* bytes, std::size_t size);

// The same question for bytes that come in pieces, a character possibly cut between two: each
// piece is taken in turn, and the bytes so far are well-formed once `wellFormed()`.
struct Utf8Check {
    // The continuation bytes still wanted by the character begun, and the range of the next.
    unsigned char wanted = 0;
    unsigned char least = 0x80;
    unsigned char most = 0xBF;
    bool broken = false;

    bool wellFormed() const { return !broken && wanted == 0; }
};

void checkUtf8(Utf8Check& check, const char* bytes, std::size_t size);

// How many UTF-16 units the text of `size` bytes in `encoding` holds, up to the first NUL byte.
std::int64_t textLength(const char* bytes, std::size_t size, const TextEncoding& encoding);

// Appends the text of the bytes up to the first NUL byte to `text`; the rest is dropped. Throws
// TextTooLong when the text would pass maxTextLength. Without an encoding, one character per
// byte.
void appendTextFromBytes(QString& text, const char* bytes, std::size_t size);
// The same for an encoding of the Unicode mode.
void appendTextFromUnicodeBytes(QString& text, const char* bytes, std::size_t size, const TextEncoding& encoding);
// The encoding is looked at once per text, here, so that the byte model's path stays as it was.
inline void appendTextFromBytes(QString& text, const char* bytes, std::size_t size, const TextEncoding& encoding)
{
    if (encoding.kind == TextEncoding::Kind::latin1)
        appendTextFromBytes(text, bytes, size);
    else
        appendTextFromUnicodeBytes(text, bytes, size, encoding);
}
QString textFromBytes(const char* bytes, std::size_t size);
QString textFromBytes(const std::string& bytes);
QString textFromBytes(const std::string& bytes, const TextEncoding& encoding);
// The text of a rule file's string: as textFromBytes, except that in the Unicode mode the three
// bytes of a surrogate, which is what JSON's "\udc00" becomes, are U+FFFD, as a lone surrogate
// is written.
QString ruleTextFromBytes(const std::string& bytes, const TextEncoding& encoding);

// One byte per character, the character's code; with an encoding of the Unicode mode, UTF-8.
void appendBytesFromText(std::string& bytes, QStringView text);
// UTF-8, each character that stands for a byte as that byte, a lone surrogate as U+FFFD.
void appendUtf8FromText(std::string& bytes, QStringView text);
inline void appendBytesFromText(std::string& bytes, QStringView text, const TextEncoding& encoding)
{
    if (encoding.unicode())
        appendUtf8FromText(bytes, text);
    else
        appendBytesFromText(bytes, text);
}
QByteArray bytesFromText(const QString& text);
std::string bytesFromText(const QString& text, const TextEncoding& encoding);
