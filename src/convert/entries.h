#pragma once

#include "rules/applyrules.h"

#include <QString>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

// The entry format of a DSL source: how its lines are sorted, how the lines of one entry become
// its entry line, and how entry lines are written.

// The three rule sets of a rule document, prepared once for a thread.
struct RuleSets {
    PreparedRules word;
    PreparedRules line;
    PreparedRules block;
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

// What the loop carries from one line to the next, and room it reuses for every line.
struct PendingEntry {
    QString headword;
    QString translation;
    std::int64_t headwords = 0;
    QString line;
    std::string bytes;
};

enum class LineClass { skipped, translation, headword };

// Sorts one line, without its LF, and drops one trailing CR from `size`.
LineClass classifyLine(const char* line, std::size_t& size);

// Takes one input line, without its LF, into the pending entry; a headword line first writes
// the entry before it.
void takeLine(const char* line, std::size_t size, PendingEntry& entry, RuleSets& rules,
              EntryWriter& output);

// Writes the pending entry at the end of the input.
void finishEntries(PendingEntry& entry, RuleSets& rules, EntryWriter& output);
