#pragma once

#include "convert/source.h"
#include "rules/text.h"

#include <QString>

#include <cstddef>
#include <string>

// "~" in a card's body line stands for the card's first headword, and "^~" for it with the case
// of its first character changed ("Moscow" and "moscow", "dog" and "Dog"); so do they in a
// headword line after the first.
// A backslash escapes the byte after it: "\~" stays as it is, in "\^~" the "^" is text and the
// "~" stands for the headword, and in "\\~" the "~" stands for the headword.

// Whether a line holds "~" that no backslash escapes.
bool lineHasTilde(const char* bytes, const SourceLine& line);

// What "~" stands for: the text of a headword, `size` bytes in `encoding` up to the first NUL
// byte, without the braces of its unsorted parts, keeping their text and the escaped braces, so
// "colo{u}r" gives "colour". `bytes` is room for the bytes on their way.
void makeTilde(QString& tilde, std::string& bytes, const char* headword, std::size_t size,
               const TextEncoding& encoding);

// Changes the case of the first character of `text` ("^~"): a lower-case letter becomes upper
// case and an upper-case letter lower case. In the byte model a character is a byte, so only the
// ASCII letters change; in the Unicode mode every letter does, by Qt's case tables, a character
// beyond U+FFFF (two units) being one character.
void flipFirstCase(QString& text, const TextEncoding& encoding);

// Appends the text of a line, `size` bytes in `encoding` without a NUL byte, to `text`,
// with each "~" that no backslash escapes replaced by `tilde` and each "^~" by `flipped`. Throws
// TextTooLong when the text would pass maxTextLength.
void appendWithHeadword(QString& text, const char* bytes, std::size_t size, const QString& tilde,
                        const QString& flipped, const TextEncoding& encoding);
