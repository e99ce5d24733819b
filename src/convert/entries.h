#pragma once

#include "rules/applyrules.h"
#include "rules/text.h"

#include <QString>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The entry format of a DSL source: how its lines are sorted, how the lines of one entry become
// its entry line, and how entry lines are written.

// The three rule sets of a rule document, prepared once for a thread, and how the document
// wants the source read.
struct RuleSets {
    PreparedRules word;
    PreparedRules line;
    PreparedRules block;
    bool cards = false;
    // How the source's lines become text and entry lines become bytes: Latin-1 in the byte
    // model; in the Unicode mode UTF-8 until the source's encoding is known, then that.
    TextEncoding source;
};

RuleSets prepareRuleSets(const Json::Value& rules);

// True when any of the three rule sets holds a rule.
bool hasAnyRule(const Json::Value& rules);

// Entry lines on their way out: gathered in `bytes` and, when there is a stream, handed to it
// in large blocks, so that even a huge entry passes through a small buffer.
struct EntryWriter {
    std::string bytes;
    std::ostream* stream = nullptr;
};

// Hands what `writer` has gathered to its stream.
void flush(EntryWriter& writer);

// One headword of the card being read.
struct CardHeadword {
    // The headword line's bytes; once `tildeReady`, what "~" stands for: its text with the
    // braces of unsorted parts removed.
    std::string tilde;
    bool tildeReady = false;
    // Rewritten by the word rules, followed by two spaces.
    QString entry;
    // Its own translation, once a body line with "~" has made the headwords' translations differ.
    QString translation;
};

// What the loop carries from one line to the next, and room it reuses for every line.
struct PendingEntry {
    // The line model's headword, rewritten and followed by two spaces.
    QString headword;
    // The translation so far; in a card, the one that all its headwords share.
    QString translation;
    std::int64_t headwords = 0;
    // The number of the input line being taken, counted from 1, and of the line that started
    // the pending entry or card: the places that a message about a text too long names.
    std::int64_t lineNumber = 0;
    std::int64_t entryLine = 0;
    QString line;
    std::string bytes;

    // Card reading: the first `cardSize` of `card` are the card's headwords; the others keep
    // their room for a later card.
    std::vector<CardHeadword> card;
    std::size_t cardSize = 0;
    // A body line has come after the headwords, so the next headword starts a new card.
    bool cardHasBody = false;
    // Each headword holds its own translation instead of sharing `translation`.
    bool ownTranslations = false;
    // Body lines before the first headword, each with one TAB for its indent and ended by LF.
    std::string earlyBody;
    // A body line indented by spaces, with one TAB for its indent instead.
    std::string indented;
};

enum class LineClass { skipped, translation, headword };

// Sorts one line, without its LF, and drops one trailing CR from `size`. With `cards`, a line
// indented by spaces is a translation (body) line too.
LineClass classifyLine(const char* line, std::size_t& size, bool cards);

// Takes one input line, without its LF, into the pending entry; a headword line first writes
// the entry before it, or with card reading the card before it once that card has body lines.
// Every input line, skipped ones included, is taken in turn, so that messages can name it: a
// text that would pass maxTextLength ends the run with a std::runtime_error that says which.
void takeLine(const char* line, std::size_t size, PendingEntry& entry, RuleSets& rules,
              EntryWriter& output);

// Writes the pending entry or card at the end of the input.
void finishEntries(PendingEntry& entry, RuleSets& rules, EntryWriter& output);
