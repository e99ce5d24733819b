#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

// Every text of the tool holds one character per byte, the character's code being the byte's
// value (Latin-1). Bytes therefore pass through rules unchanged, whatever their encoding.

// What Qt counts a text's characters and positions in: int in Qt 5, qsizetype in Qt 6.
using TextIndex = decltype(std::declval<const QString&>().size());

// The most characters a text can hold. Qt keeps a QString's characters, two bytes each, with a
// small header and a closing NUL in one block whose size in bytes is a TextIndex: at most
// 2^31 - 1 bytes in Qt 5.
inline constexpr std::int64_t maxTextLength =
    (std::numeric_limits<TextIndex>::max() - 64) / static_cast<std::int64_t>(sizeof(QChar)) - 1;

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

// Appends the bytes up to the first NUL byte to `text`; the rest is dropped. Throws TextTooLong
// when the text would pass maxTextLength.
void appendTextFromBytes(QString& text, const char* bytes, std::size_t size);
QString textFromBytes(const char* bytes, std::size_t size);
QString textFromBytes(const std::string& bytes);

// One byte per character, the character's code.
void appendBytesFromText(std::string& bytes, QStringView text);
QByteArray bytesFromText(const QString& text);
