#pragma once

#include "convert/entrywriter.h"
#include "convert/source.h"
#include "rules/rulesets.h"
#include "rules/text.h"

#include <QString>

#include <string>
#include <vector>

// Room that making entry lines reuses from one card to the next.
struct EntryScratch {
    QString headword;
    QString translation;
    QString line;
    // In a card of several headwords whose body has "~": the body lines without "~", rewritten
    // once for all the headwords, one after another, and where each body line's text ends in it
    // (-1 for a line with "~", rewritten for each headword).
    QString shared;
    std::vector<TextIndex> sharedEnds;
    // A body line's bytes with "~" replaced, and the headword that "~" stands for.
    std::string bytes;
    std::string tilde;
};

// Makes the entry lines of a card and writes each as it is made. For each headword line in turn:
// the headword rewritten by the word rules, two spaces, and the translation: the card's body
// lines, each rewritten by the line rules, joined and followed by LF, rewritten by the block
// rules. With `cards` (card reading), "~" that no backslash escapes in a body line stands for
// the headword: the headword line's text with the braces of unsorted parts removed, so that
// "colo{u}r" gives "colour"; such a body is rewritten for each headword. A text that would pass
// maxTextLength ends the run with a std::runtime_error that names the line it came from, or the
// entry by its card's first headword line.
void writeEntryLines(const Card& card, bool cards, RuleSets& rules, EntryScratch& scratch,
                     EntryWriter& writer);
