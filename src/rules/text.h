#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <string>

// Every text of the tool holds one character per byte, the character's code being the byte's
// value (Latin-1). Bytes therefore pass through rules unchanged, whatever their encoding.

// Appends the bytes up to the first NUL byte to `text`; the rest is dropped. Throws
// std::length_error when the text would pass what a QString can hold.
void appendTextFromBytes(QString& text, const char* bytes, std::size_t size);
QString textFromBytes(const char* bytes, std::size_t size);
QString textFromBytes(const std::string& bytes);

// One byte per character, the character's code.
void appendBytesFromText(std::string& bytes, QStringView text);
QByteArray bytesFromText(const QString& text);
