#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

// Every text of the tool holds one character per byte, the character's code being the byte's
// value (Latin-1). Bytes therefore pass through rules unchanged, whatever their encoding.

// The most characters a text can hold. Qt 5 keeps a QString's characters, two bytes each, with
// a small header and a closing NUL in one block of at most 2^31 - 1 bytes.
inline constexpr std::int64_t maxTextLength =
    (std::numeric_limits<int>::max() - 64) / static_cast<std::int64_t>(sizeof(QChar)) - 1;

// Thrown where a text would grow past maxTextLength.
struct TextTooLong : std::length_error {
    TextTooLong() : std::length_error("a text would pass the most characters a text can hold") {}
    // The rule that would have made the text so long, numbered from 1, and the key of its rule
    // set; 0 when no rule did.
    unsigned rule = 0;
    const char* ruleSet = nullptr;
};

// Throws TextTooLong unless a text of `length` characters can be held.
inline void requireTextLength(std::int64_t length)
{
    if (length > maxTextLength)
        throw TextTooLong();
}

// Appends the bytes up to the first NUL byte to `text`; the rest is dropped. Throws TextTooLong
// when the text would pass maxTextLength.
void appendTextFromBytes(QString& text, const char* bytes, std::size_t size);
QString textFromBytes(const char* bytes, std::size_t size);
QString textFromBytes(const std::string& bytes);

// One byte per character, the character's code.
void appendBytesFromText(std::string& bytes, QStringView text);
QByteArray bytesFromText(const QString& text);
