#include "convert/tilde.h"

#include "convert/textbytes.h"

#include <QChar>

#include <cstring>

namespace {

// The length of the text that `size` bytes hold: a NUL byte ends it.
std::size_t textLength(const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
}

bool hasUnescapedTilde(const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\\')
            ++i;
        else if (bytes[i] == '~')
            return true;
    }
    return false;
}

void appendHeadword(QString& text, const QString& headword)
{
    requireTextLength(text.size() + static_cast<std::int64_t>(headword.size()));
    text.append(headword);
}

} // namespace

bool lineHasTilde(const char* bytes, const SourceLine& line)
{
    const char* text = bytes + line.begin;
    return std::memchr(text, '~', line.size) != nullptr && hasUnescapedTilde(text, textLength(text, line.size));
}

void makeTilde(QString& tilde, std::string& bytes, const char* headword, std::size_t size)
{
    size = textLength(headword, size);
    bytes.clear();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = headword[i];
        if (c == '{' || c == '}')
            continue;
        bytes.push_back(c);
        if (c == '\\' && i + 1 < size)
            bytes.push_back(headword[++i]);
    }
    tilde.resize(0);
    appendSourceText(tilde, bytes.data(), bytes.size());
}

void flipFirstCase(QString& text)
{
    if (text.isEmpty() || text.at(0).unicode() >= 0x80)
        return;
    const QChar first = text.at(0);
    text[0] = first.isLower() ? first.toUpper() : first.toLower();
}

void appendWithHeadword(QString& text, const char* bytes, std::size_t size, const QString& tilde,
                        const QString& flipped)
{
    std::size_t copied = 0;
    // Whether the byte before is "^" that no backslash escapes.
    bool caret = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\\') {
            ++i;
            caret = false;
            continue;
        }
        if (c == '~') {
            appendSourceText(text, bytes + copied, i - copied - (caret ? 1 : 0));
            appendHeadword(text, caret ? flipped : tilde);
            copied = i + 1;
        }
        caret = c == '^';
    }
    appendSourceText(text, bytes + copied, size - copied);
}
