#include "rules/text.h"

#include <cstring>
#include <limits>
#include <stdexcept>

QString textFromBytes(const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    if (nul != nullptr)
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
    // A QString counts its characters in an int; a longer text would be cut short silently.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("a line or rule text longer than 2 GiB can't be handled");
    return QString::fromLatin1(bytes, static_cast<int>(size));
}

QString textFromBytes(const std::string& bytes)
{
    return textFromBytes(bytes.data(), bytes.size());
}

QByteArray bytesFromText(const QString& text)
{
    return text.toLatin1();
}
