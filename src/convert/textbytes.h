#pragma once

#include "rules/text.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string>

// The two places where the conversion turns bytes into text and text into bytes: a source line's
// bytes up to its first NUL byte become text, and the text of an entry line becomes the bytes
// written. In the byte model one character per byte either way; in the Unicode mode the source's
// bytes are read in its encoding and the text is written as UTF-8 (see text.h).

// Throws TextTooLong when the text would pass maxTextLength.
inline void appendSourceText(QString& text, const char* bytes, std::size_t size, const TextEncoding& encoding)
{
    appendTextFromBytes(text, bytes, size, encoding);
}

inline void appendOutputBytes(std::string& bytes, QStringView text, const TextEncoding& encoding)
{
    appendBytesFromText(bytes, text, encoding);
}
