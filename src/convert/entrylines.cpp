#include "convert/entrylines.h"

#include "convert/linebytes.h"
#include "convert/textbytes.h"
#include "convert/tilde.h"
#include "convert/toolong.h"
#include "convert/variants.h"
#include "rules/rulefile.h"

#include <algorithm>

namespace {

// The text of an entry line's headword, as its headword line has it or as one of its variants,
// the number of that line, and whether it is the card's first headword line.
struct HeadwordText {
    const char* bytes;
    std::size_t size;
    std::int64_t line;
    bool firstLine;
};

bool isBlankText(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), isBlank);
}

// Calls `write` with the headword of each entry line that the card's headword lines make, in
// order, and whether it is the first, until the writer has stopped; returns how many there were.
// A variant left empty or blank makes none; a headword line whose every variant would be so stays
// as written.
template <typename Write>
std::int64_t forEachHeadword(const Card& card, bool variants, std::string& variant, const bool& stopped,
                             const Write& write)
{
    std::int64_t count = 0;
    for (std::size_t i = 0; i < card.headwordCount && !stopped; ++i) {
        const SourceLine& line = card.headwords[i];
        const char* text = card.bytes + line.begin;
        const std::size_t size = textLength(text, line.size);
        const unsigned parts = variants ? optionalParts(text, size) : 0;
        for (unsigned which = 1u << parts; which-- > 0 && !stopped;) {
            if (parts != 0)
                makeVariant(variant, text, size, parts, which);
            if (parts == 0 || (isBlankText(variant) && which + 1 == 1u << parts)) {
                // All parts kept leave it blank: so does every variant.
                write(HeadwordText{text, size, line.number, i == 0}, count == 0);
                ++count;
                break;
            }
            if (isBlankText(variant))
                continue;
            write(HeadwordText{variant.data(), variant.size(), line.number, i == 0}, count == 0);
            ++count;
        }
    }
    return count;
}

// Makes the text of a headword, in its card's encoding, its entry's headword, followed by two
// spaces; with `first`, "~" and "^~" in it stand for the card's first headword, as `first` holds them.
void makeHeadword(QString& headword, const HeadwordText& text, const Card& card, RuleSets& rules,
                  const EntryScratch* first)
{
    const TextEncoding& encoding = *card.encoding;
    try {
        headword.resize(0);
        if (first != nullptr)
            appendWithHeadword(headword, text.bytes, text.size, first->tilde, first->flipped, encoding);
        else
            appendSourceText(headword, text.bytes, text.size, encoding);
        applyRules(rules.word, headword);
        requireTextLength(headword.size() + 2);
        headword.append(QLatin1String("  "));
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, text.line, *card.source);
    }
}

void appendToTranslation(QString& translation, const QChar* text, TextIndex size, const Card& card,
                         std::int64_t entryLine)
{
    if (translation.size() + static_cast<std::int64_t>(size) > maxTextLength)
        throw entryTooLong(TextTooLong(), entryLine, *card.source);
    translation.append(text, size);
}

// Appends a body line without "~" to a translation, its labels given the titles of
// `abbreviations`, if any, and rewritten by the line rules.
void appendBodyLine(QString& translation, const Card& card, const SourceLine& line, std::int64_t entryLine,
                    RuleSets& rules, const Abbreviations* abbreviations, EntryScratch& scratch)
{
    const char* text = card.bytes + line.begin;
    const bool labels = abbreviations != nullptr && lineHasLabelTag(text, line.size);
    if (rules.line.rules->empty()) {
        try {
            const TextIndex from = translation.size();
            appendSourceText(translation, text, line.size, *card.encoding);
            if (labels)
                addTitles(translation, from, *abbreviations, scratch.label);
        } catch (const TextTooLong& failure) {
            if (textLength(text, line.size) > static_cast<std::size_t>(maxTextLength))
                throw lineTooLong(failure, line.number, *card.source);
            throw entryTooLong(failure, entryLine, *card.source);
        }
        return;
    }
    scratch.line.resize(0);
    try {
        appendSourceText(scratch.line, text, line.size, *card.encoding);
        if (labels)
            addTitles(scratch.line, 0, *abbreviations, scratch.label);
        applyRules(rules.line, scratch.line);
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, line.number, *card.source);
    }
    appendToTranslation(translation, scratch.line.constData(), scratch.line.size(), card, entryLine);
}

// Appends a body line with "~" to a translation, "~" replaced by `tilde` and "^~" by `flipped`
// and then its labels given their titles before the line rules.
void appendBodyLineWithTilde(QString& translation, const Card& card, const SourceLine& line,
                             std::int64_t entryLine, RuleSets& rules, const Abbreviations* abbreviations,
                             EntryScratch& scratch, const QString& tilde, const QString& flipped)
{
    const char* text = card.bytes + line.begin;
    scratch.line.resize(0);
    try {
        appendWithHeadword(scratch.line, text, textLength(text, line.size), tilde, flipped, *card.encoding);
        if (abbreviations != nullptr && lineHasLabelTag(text, line.size))
            addTitles(scratch.line, 0, *abbreviations, scratch.label);
        applyRules(rules.line, scratch.line);
    } catch (const TextTooLong& failure) {
        throw lineTooLong(failure, line.number, *card.source);
    }
    appendToTranslation(translation, scratch.line.constData(), scratch.line.size(), card, entryLine);
}

// Makes a card's translation block: its body lines joined and one LF, rewritten by the block
// rules; with `tildes`, "~" in the body lines stands for `tilde` and "^~" for `flipped`.
void makeTranslation(QString& translation, const Card& card, bool tildes, const QString& tilde,
                     const QString& flipped, RuleSets& rules, const Abbreviations* abbreviations,
                     EntryScratch& scratch)
{
    const std::int64_t entryLine = card.headwords[0].number;
    translation.resize(0);
    for (std::size_t j = 0; j < card.bodyCount; ++j) {
        const SourceLine& line = card.body[j];
        if (tildes && lineHasTilde(card.bytes, line))
            appendBodyLineWithTilde(translation, card, line, entryLine, rules, abbreviations, scratch, tilde,
                                    flipped);
        else
            appendBodyLine(translation, card, line, entryLine, rules, abbreviations, scratch);
    }
    try {
        requireTextLength(translation.size() + 1);
        translation.append(QLatin1Char('\n'));
        applyRules(rules.block, translation);
    } catch (const TextTooLong& failure) {
        throw entryTooLong(failure, entryLine, *card.source);
    }
}

// What "~" and "^~" stand for with `headword`.
void makeTildes(QString& tilde, QString& flipped, std::string& bytes, const HeadwordText& headword,
                const TextEncoding& encoding)
{
    makeTilde(tilde, bytes, headword.bytes, headword.size, encoding);
    flipped = tilde;
    flipFirstCase(flipped, encoding);
}

bool anyLineHasTilde(const char* bytes, const SourceLine* lines, std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j) {
        if (lineHasTilde(bytes, lines[j]))
            return true;
    }
    return false;
}

// The translation is made once, with the card's first headword for "~", and shared by all its
// headwords; only the other variants of the first headword line, where "~" in the body stands
// for each, have one of their own.
std::int64_t writeCardEntryLines(const Card& card, const EntryOptions& options, RuleSets& rules,
                                 EntryScratch& scratch, EntryWriter& writer)
{
    const TextEncoding& encoding = *card.encoding;
    const std::int64_t entryLine = card.headwords[0].number;
    const bool bodyTildes = options.cards && anyLineHasTilde(card.bytes, card.body, card.bodyCount);
    const bool headwordTildes =
        options.cards && anyLineHasTilde(card.bytes, card.headwords + 1, card.headwordCount - 1);
    return forEachHeadword(card, options.variants, scratch.variant, writer.stopped, [&](const HeadwordText& headword,
                                                                                         bool first) {
        if (first && (bodyTildes || headwordTildes))
            makeTildes(scratch.tilde, scratch.flipped, scratch.bytes, headword, encoding);
        makeHeadword(scratch.headword, headword, card, rules,
                     headwordTildes && !headword.firstLine ? &scratch : nullptr);
        if (first) {
            makeTranslation(scratch.translation, card, bodyTildes, scratch.tilde, scratch.flipped, rules,
                            options.abbreviations, scratch);
        } else if (bodyTildes && headword.firstLine) {
            makeTildes(scratch.variantTilde, scratch.variantFlipped, scratch.bytes, headword, encoding);
            makeTranslation(scratch.variantTranslation, card, true, scratch.variantTilde, scratch.variantFlipped,
                            rules, options.abbreviations, scratch);
            writeEntryLine(writer, scratch.headword, scratch.variantTranslation, encoding, entryLine, *card.source);
            return;
        }
        writeEntryLine(writer, scratch.headword, scratch.translation, encoding, entryLine, *card.source);
    });
}

} // namespace

EntryOptions entryOptions(const Json::Value& document, const Abbreviations* abbreviations)
{
    const bool titles = abbreviations != nullptr && !abbreviations->titles.isEmpty() &&
                        readsDslAbbreviations(document) && readsDslCards(document);
    return {readsDslCards(document), readsDslVariants(document), titles ? abbreviations : nullptr};
}

std::int64_t writeEntryLines(const Card& card, const EntryOptions& options, RuleSets& rules, EntryScratch& scratch,
                             EntryWriter& writer)
{
    std::int64_t written = writeCardEntryLines(card, options, rules, scratch, writer);
    const SourceLine* body = card.subEntryBody;
    for (std::size_t i = 0; i < card.subEntryCount && !writer.stopped; ++i) {
        const SubEntry& subEntry = card.subEntries[i];
        const Card subEntryCard{card.bytes, &subEntry.headword, 1, body, subEntry.bodyCount, nullptr, 0, nullptr,
                                card.encoding, card.source};
        written += writeCardEntryLines(subEntryCard, options, rules, scratch, writer);
        body += subEntry.bodyCount;
    }
    return written;
}
