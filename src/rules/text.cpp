#include "rules/text.h"

#include <cstring>

void appendTextFromBytes(QString& text, const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    if (nul != nullptr)
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
    if (size > static_cast<std::size_t>(maxTextLength))
        throw TextTooLong();
    requireTextLength(text.size() + static_cast<std::int64_t>(size));
    text.append(QLatin1String(bytes, static_cast<TextIndex>(size)));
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

QByteArray bytesFromText(const QString& text)
{
    std::string bytes;
    appendBytesFromText(bytes, text);
    return QByteArray(bytes.data(), static_cast<TextIndex>(bytes.size()));
}
