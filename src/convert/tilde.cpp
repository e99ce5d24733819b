/*
 * Turns the "~" and "^~" of body lines into headword text. makeTilde builds what "~" stands for,
 * and flipFirstCase, run on a copy of that, gives the text for "^~"; appendWithHeadword then takes
 * both and copies the line around them. lineHasTilde tells beforehand whether a line needs this.
 */
#include "convert/tilde.h"

#include "convert/linebytes.h"
#include "convert/textbytes.h"

#include <QChar>

#include <cstring>

namespace {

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
    // The plain byte search passes over lines without "~" quickly; only the others are cut to
    // their text length and scanned for escapes.
    return std::memchr(text, '~', line.size) != nullptr && hasUnescapedTilde(text, textLength(text, line.size));
}

void makeTilde(QString& tilde, std::string& bytes, const char* headword, std::size_t size,
               const TextEncoding& encoding)
{
    size = textLength(headword, size);
    bytes.clear();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = headword[i];
        if (c == '{' || c == '}')
            continue;
        bytes.push_back(c);
        // The escaped byte goes along unexamined, so the brace of "\{" is kept.
        if (c == '\\' && i + 1 < size)
            bytes.push_back(headword[++i]);
    }
    tilde.resize(0);
    appendSourceText(tilde, bytes.data(), bytes.size(), encoding);
}

void flipFirstCase(QString& text, const TextEncoding& encoding)
{
    if (text.isEmpty() || (!encoding.unicode() && text.at(0).unicode() >= 0x80))
        return;
    const QChar first = text.at(0);
    // A lone surrogate is handled as a single unit too, so text[1] is touched only when it
    // completes a pair.
    if (!first.isHighSurrogate() || text.size() < 2 || !text.at(1).isLowSurrogate()) {
        text[0] = first.isLower() ? first.toUpper() : first.toLower();
        return;
    }
    const auto code = QChar::surrogateToUcs4(first, text.at(1));
    const auto flipped = QChar::isLower(code) ? QChar::toUpper(code) : QChar::toLower(code);
    // Qt's case tables map every character beyond U+FFFF to one beyond it too.
    if (QChar::requiresSurrogates(flipped)) {
        text[0] = QChar(QChar::highSurrogate(flipped));
        text[1] = QChar(QChar::lowSurrogate(flipped));
    }
}

void appendWithHeadword(QString& text, const char* bytes, std::size_t size, const QString& tilde,
                        const QString& flipped, const TextEncoding& encoding)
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
            // For "a^~b" the "~" is at 2 with caret set, so 2 - 0 - 1 = 1 byte, "a", is copied and
            // the "^" dropped; copying resumes at 3.
            appendSourceText(text, bytes + copied, i - copied - (caret ? 1 : 0), encoding);
            appendHeadword(text, caret ? flipped : tilde);
            copied = i + 1;
        }
        caret = c == '^';
    }
    appendSourceText(text, bytes + copied, size - copied, encoding);
}
