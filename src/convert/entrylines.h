#pragma once

#include "convert/abbreviations.h"
#include "convert/entrywriter.h"
#include "convert/source.h"
#include "rules/rulesets.h"
#include "rules/text.h"

#include <QString>

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

// Room that making entry lines reuses from one card to the next.
struct EntryScratch {
    QString headword;
    QString translation;
    QString line;
    // What "~" and "^~" stand for in the card: its first headword.
    QString tilde;
    QString flipped;
    // A variant of the card's first headword line after the first, with a translation of its
    // own where "~" stands for it.
    QString variantTilde;
    QString variantFlipped;
    QString variantTranslation;
    // The text of a label on its way to be looked up.
    QString label;
    // Room for the bytes of a headword on their way.
    std::string bytes;
    // A headword's variant (variants.h).
    std::string variant;
};

// What the rule file asks of making entry lines.
struct EntryOptions {
    // Card reading: "~" and "^~" in a body line stand for the headword, and sub-entries give
    // entry lines of their own.
    bool cards = false;
    // A headword line with optional parts gives an entry line for each of its variants.
    bool variants = false;
    // The labels that get a title in body lines (abbreviations.h); none without any.
    const Abbreviations* abbreviations = nullptr;
};

// What `document` asks for, with the labels of `abbreviations` when "dsl_abbreviations" is true
// and it has any.
EntryOptions entryOptions(const Json::Value& document, const Abbreviations* abbreviations = nullptr);

// Makes the entry lines of a card and writes each as it is made, and returns how many it wrote.
// For each headword line in turn: the headword rewritten by the word rules, two spaces, and the
// translation: the card's body lines, each rewritten by the line rules, joined and followed by
// LF, rewritten by the block rules. With card reading, "~" that no backslash escapes in a body
// line stands for the card's first headword and "^~" for it with the case of its first character
// changed (tilde.h), and so do they in a headword line after the first, before the word rules;
// with variants, each variant of a headword line with optional parts is a headword of its own
// (variants.h), and "~" in the body stands for each variant of the first headword line in turn,
// for the lines after it for the first variant. With abbreviations, a body line's labels that
// they explain get their titles before the line rules (addTitles). Then each sub-entry gives its entry lines in the
// same way, a card of its headword and its body lines. A text that would pass maxTextLength ends
// the run with a std::runtime_error that names the line it came from, or the entry by its card's
// first headword line (a sub-entry's by its "@" line).
std::int64_t writeEntryLines(const Card& card, const EntryOptions& options, RuleSets& rules, EntryScratch& scratch,
                             EntryWriter& writer);
