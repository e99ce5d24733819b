#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

// Every text of the tool holds one character per byte, the character's code being the byte's
// value (Latin-1). Bytes therefore pass through rules unchanged, whatever their encoding.

// The bytes up to the first NUL byte become the text; the rest is dropped.
QString textFromBytes(const char* bytes, std::size_t size);
QString textFromBytes(const std::string& bytes);

// One byte per character, the character's code.
QByteArray bytesFromText(const QString& text);
