#include "convert/entrylines.h"

#include "convert/linebytes.h"
#include "convert/textbytes.h"
#include "convert/tilde.h"
#include "convert/toolong.h"
#include "convert/variants.h"
#include "rules/rulefile.h"

namespace {

// The text of an entry line's headword, as its headword line has it or as one of its variants,
// and the number of that line.
struct HeadwordText {
    const char* bytes;
    std::size_t size;
    std::int64_t line;
};

// Calls `write` with the headword of each entry line that the card's headword lines make, in
// order, and whether it is the first, until the writer has stopped; returns how many there were.
template <typename Write>
std::int64_t forEachHeadword(const Card& card, bool variants, std::string& variant, const bool& stopped,
                             const Write& write)
{
    std::int64_t count = 0;
    for (std::size_t i = 0; i < card.headwordCount; ++i) {
        const SourceLine& line = card.headwords[i];
        const char* text = card.bytes + line.begin;
        const std::size_t size = textLength(text, line.size);
        const unsigned parts = variants ? optionalParts(text, size) : 0;
        if (parts == 0) {
            write(HeadwordText{text, size, line.number}, count == 0);
            ++count;
            if (stopped)
                return count;
            continue;
        }
        for (unsigned which = 1u << parts; which-- > 0;) {
            makeVariant(variant, text, size, parts, which);
            write(HeadwordText{variant.data(), variant.size(), line.number}, count == 0);
            ++count;
            if (stopped)
                return count;
        }
    }
    return count;
}

// Makes the text of a headword, in `encoding`, its entry's headword, followed by two spaces.
void makeHeadword(QString& headword, const HeadwordText& text, const TextEncoding& encoding, RuleSets& rules)
{
    try {
        headword.resize(0);
        appendSourceText(headword, text.bytes, text.size, encoding);
        applyRules(rules.word, headword);
        requireTextLength(headword.size() + 2);
        headword.append(QLatin1String("  "));
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, text.line);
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
    scratch.line.resize(0);
    try {
        appendSourceText(scratch.line, text, line.size, *card.encoding);
        applyRules(rules.line, scratch.line);
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, line.number);
    }
    appendToTranslation(translation, scratch.line.constData(), scratch.line.size(), entryLine);
}

// Appends a body line with "~" to a translation, "~" and "^~" replaced before the line rules.
void appendBodyLineWithTilde(QString& translation, const Card& card, const SourceLine& line,
                             std::int64_t entryLine, RuleSets& rules, EntryScratch& scratch)
{
    const char* text = card.bytes + line.begin;
    scratch.line.resize(0);
    try {
        appendWithHeadword(scratch.line, text, textLength(text, line.size), scratch.tilde, scratch.flipped,
                           *card.encoding);
        applyRules(rules.line, scratch.line);
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, line.number);
    }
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
std::int64_t writeSharingTranslation(const Card& card, bool variants, RuleSets& rules, EntryScratch& scratch,
                                     EntryWriter& writer)
{
    const std::int64_t entryLine = card.headwords[0].number;
    return forEachHeadword(card, variants, scratch.variant, writer.stopped, [&](const HeadwordText& headword, bool first) {
        makeHeadword(scratch.headword, headword, *card.encoding, rules);
        if (first) {
            scratch.translation.resize(0);
            for (std::size_t j = 0; j < card.bodyCount; ++j)
                appendBodyLine(scratch.translation, card, card.body[j], entryLine, rules, scratch);
            finishTranslation(scratch.translation, rules, entryLine);
        }
        writeEntryLine(writer, scratch, card);
    });
}

// A card whose body has "~": each headword's translation is made as its entry line is written.
// The lines without "~" are rewritten once, with the first headword, and kept for the others.
std::int64_t writeTranslationForEach(const Card& card, bool variants, RuleSets& rules, EntryScratch& scratch,
                                     EntryWriter& writer)
{
    const std::int64_t entryLine = card.headwords[0].number;
    const bool keepShared = card.headwordCount > 1 || variants;
    return forEachHeadword(card, variants, scratch.variant, writer.stopped, [&](const HeadwordText& headword, bool first) {
        makeHeadword(scratch.headword, headword, *card.encoding, rules);
        makeTilde(scratch.tilde, scratch.bytes, headword.bytes, headword.size, *card.encoding);
        scratch.flipped = scratch.tilde;
        flipFirstCase(scratch.flipped, *card.encoding);
        QString& translation = scratch.translation;
        translation.resize(0);
        if (first) {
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
    });
}

bool bodyHasTilde(const Card& card)
{
    for (std::size_t j = 0; j < card.bodyCount; ++j) {
        if (lineHasTilde(card.bytes, card.body[j]))
            return true;
    }
    return false;
}

std::int64_t writeCardEntryLines(const Card& card, const EntryOptions& options, RuleSets& rules,
                                 EntryScratch& scratch, EntryWriter& writer)
{
    if (options.cards && bodyHasTilde(card))
        return writeTranslationForEach(card, options.variants, rules, scratch, writer);
    return writeSharingTranslation(card, options.variants, rules, scratch, writer);
}

} // namespace

EntryOptions entryOptions(const Json::Value& document)
{
    return {readsDslCards(document), readsDslVariants(document)};
}

std::int64_t writeEntryLines(const Card& card, const EntryOptions& options, RuleSets& rules, EntryScratch& scratch,
                             EntryWriter& writer)
{
    std::int64_t written = writeCardEntryLines(card, options, rules, scratch, writer);
    const SourceLine* body = card.subEntryBody;
    for (std::size_t i = 0; i < card.subEntryCount && !writer.stopped; ++i) {
        const SubEntry& subEntry = card.subEntries[i];
        const Card subEntryCard{card.bytes, &subEntry.headword, 1, body, subEntry.bodyCount, nullptr, 0, nullptr,
                                card.encoding};
        written += writeCardEntryLines(subEntryCard, options, rules, scratch, writer);
        body += subEntry.bodyCount;
    }
    return written;
}
