#include "convert/entrylines.h"

#include "convert/textbytes.h"
#include "convert/toolong.h"

#include <cstring>

namespace {

// The length of the text that `size` bytes hold: a NUL byte ends it.
std::size_t textLength(const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
}

// In DSL text a backslash escapes the byte after it, another backslash included, so in "\\~"
// the "~" is not escaped.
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

bool lineHasTilde(const char* bytes, const SourceLine& line)
{
    const char* text = bytes + line.begin;
    return std::memchr(text, '~', line.size) != nullptr && hasUnescapedTilde(text, textLength(text, line.size));
}

// Appends `bytes` with every unescaped "~" replaced by `headword`.
void appendWithHeadword(std::string& out, const char* bytes, std::size_t size, const std::string& headword)
{
    std::size_t copied = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\\') {
            ++i;
        } else if (bytes[i] == '~') {
            out.append(bytes + copied, i - copied);
            out.append(headword);
            copied = i + 1;
            // A long line of "~" and a long headword could ask for more than a text holds.
            requireTextLength(static_cast<std::int64_t>(out.size()));
        }
    }
    out.append(bytes + copied, size - copied);
}

// What "~" stands for: the headword line's text without the braces of unsorted parts, keeping
// their text and the escaped braces, so "colo{u}r" gives "colour".
void makeTilde(std::string& tilde, const char* line, std::size_t size)
{
    size = textLength(line, size);
    tilde.clear();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = line[i];
        if (c == '{' || c == '}')
            continue;
        tilde.push_back(c);
        if (c == '\\' && i + 1 < size)
            tilde.push_back(line[++i]);
    }
}

// Makes the text of a headword line its entry's headword, followed by two spaces.
void makeHeadword(QString& headword, const Card& card, const SourceLine& line, RuleSets& rules)
{
    try {
        headword.resize(0);
        appendSourceText(headword, card.bytes + line.begin, line.size, *card.encoding);
        applyRules(rules.word, headword);
        requireTextLength(headword.size() + 2);
        headword.append(QLatin1String("  "));
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, line.number);
    }
}

// The text of a body line's `size` bytes in `encoding`, rewritten by the line rules.
void rewriteLine(QString& text, const char* bytes, std::size_t size, const TextEncoding& encoding,
                 std::int64_t number, RuleSets& rules)
{
    try {
        text.resize(0);
        appendSourceText(text, bytes, size, encoding);
        applyRules(rules.line, text);
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, number);
    }
}

void appendToTranslation(QString& translation, const QChar* text, TextIndex size, std::int64_t entryLine)
{
    if (translation.size() + static_cast<std::int64_t>(size) > maxTextLength)
        throw entryTooLong(TextTooLong(), entryLine);
    translation.append(text, size);
}

// Appends a body line without "~" to a translation, rewritten by the line rules.
void appendBodyLine(QString& translation, const Card& card, const SourceLine& line, std::int64_t entryLine,
                    RuleSets& rules, EntryScratch& scratch)
{
    const char* text = card.bytes + line.begin;
    if (rules.line.rules.empty()) {
        try {
            appendSourceText(translation, text, line.size, *card.encoding);
        } catch (const TextTooLong& failure) {
            if (textLength(text, line.size) > static_cast<std::size_t>(maxTextLength))
                throw lineTooLong(failure, line.number);
            throw entryTooLong(failure, entryLine);
        }
        return;
    }
    rewriteLine(scratch.line, text, line.size, *card.encoding, line.number, rules);
    appendToTranslation(translation, scratch.line.constData(), scratch.line.size(), entryLine);
}

// Appends a body line with "~" to a translation, "~" replaced by `tilde` before the line rules.
void appendBodyLineWithTilde(QString& translation, const Card& card, const SourceLine& line,
                             std::int64_t entryLine, RuleSets& rules, EntryScratch& scratch)
{
    const char* text = card.bytes + line.begin;
    scratch.bytes.clear();
    try {
        appendWithHeadword(scratch.bytes, text, textLength(text, line.size), scratch.tilde);
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, line.number);
    }
    rewriteLine(scratch.line, scratch.bytes.data(), scratch.bytes.size(), *card.encoding, line.number, rules);
    appendToTranslation(translation, scratch.line.constData(), scratch.line.size(), entryLine);
}

// A translation block is its lines joined and one LF, rewritten by the block rules.
void finishTranslation(QString& translation, RuleSets& rules, std::int64_t entryLine)
{
    try {
        requireTextLength(translation.size() + 1);
        translation.append(QLatin1Char('\n'));
        applyRules(rules.block, translation);
    } catch (const TextTooLong& failure) {
        throw entryTooLong(failure, entryLine);
    }
}

void writeEntryLine(EntryWriter& writer, const EntryScratch& scratch, const Card& card)
{
    writeText(writer, scratch.headword, *card.encoding);
    writeText(writer, scratch.translation, *card.encoding);
}

// A card whose body has no "~": its translation is made once, with the first headword, and
// shared by all.
void writeSharingTranslation(const Card& card, RuleSets& rules, EntryScratch& scratch, EntryWriter& writer)
{
    const std::int64_t entryLine = card.headwords[0].number;
    for (std::size_t i = 0; i < card.headwordCount; ++i) {
        makeHeadword(scratch.headword, card, card.headwords[i], rules);
        if (i == 0) {
            scratch.translation.resize(0);
            for (std::size_t j = 0; j < card.bodyCount; ++j)
                appendBodyLine(scratch.translation, card, card.body[j], entryLine, rules, scratch);
            finishTranslation(scratch.translation, rules, entryLine);
        }
        writeEntryLine(writer, scratch, card);
    }
}

// A card whose body has "~": each headword's translation is made as its entry line is written.
// The lines without "~" are rewritten once, with the first headword, and kept for the others.
void writeTranslationForEach(const Card& card, RuleSets& rules, EntryScratch& scratch, EntryWriter& writer)
{
    const std::int64_t entryLine = card.headwords[0].number;
    const bool keepShared = card.headwordCount > 1;
    for (std::size_t i = 0; i < card.headwordCount; ++i) {
        const SourceLine& headword = card.headwords[i];
        makeHeadword(scratch.headword, card, headword, rules);
        makeTilde(scratch.tilde, card.bytes + headword.begin, headword.size);
        QString& translation = scratch.translation;
        translation.resize(0);
        if (i == 0) {
            scratch.shared.resize(0);
            scratch.sharedEnds.clear();
            for (std::size_t j = 0; j < card.bodyCount; ++j) {
                const SourceLine& line = card.body[j];
                if (lineHasTilde(card.bytes, line)) {
                    appendBodyLineWithTilde(translation, card, line, entryLine, rules, scratch);
                    scratch.sharedEnds.push_back(-1);
                    continue;
                }
                const TextIndex start = translation.size();
                appendBodyLine(translation, card, line, entryLine, rules, scratch);
                if (keepShared) {
                    scratch.shared.append(translation.constData() + start, translation.size() - start);
                    scratch.sharedEnds.push_back(scratch.shared.size());
                }
            }
        } else {
            TextIndex sharedStart = 0;
            for (std::size_t j = 0; j < card.bodyCount; ++j) {
                const TextIndex sharedEnd = scratch.sharedEnds[j];
                if (sharedEnd < 0) {
                    appendBodyLineWithTilde(translation, card, card.body[j], entryLine, rules, scratch);
                    continue;
                }
                appendToTranslation(translation, scratch.shared.constData() + sharedStart, sharedEnd - sharedStart,
                                    entryLine);
                sharedStart = sharedEnd;
            }
        }
        finishTranslation(translation, rules, entryLine);
        writeEntryLine(writer, scratch, card);
    }
}

bool bodyHasTilde(const Card& card)
{
    for (std::size_t j = 0; j < card.bodyCount; ++j) {
        if (lineHasTilde(card.bytes, card.body[j]))
            return true;
    }
    return false;
}

} // namespace

void writeEntryLines(const Card& card, bool cards, RuleSets& rules, EntryScratch& scratch, EntryWriter& writer)
{
    if (cards && bodyHasTilde(card))
        writeTranslationForEach(card, rules, scratch, writer);
    else
        writeSharingTranslation(card, rules, scratch, writer);
}
