#pragma once

#include "rules/text.h"

#include <QString>

#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

// What a translation into RE2's syntax promises.
enum class Translation {
    // RE2, searching Latin-1 bytes for the leftmost longest match, finds exactly the matches
    // that QRegExp finds in greedy mode, with either caret mode of the replacement loops.
    exact,
    // Every match of the pattern, minimal or greedy, is also a match of the translation: where
    // RE2 finds none, QRegExp finds none either. Back-references stand for a copy of their
    // group without its anchors, lookaheads and word boundaries for nothing.
    superset,
};

// The pattern, a QRegExp, in RE2's syntax, or nothing when the pattern lies outside what the
// translation knows to keep its promise for, or when RE2 would search it much more slowly than
// QRegExp: where characters that match many bytes follow one another or a count repeats much.
std::optional<std::string> re2Pattern(const QString& pattern, Translation translation);

// A set of byte values.
using CharSet = std::bitset<256>;

// How the matches of a pattern that translates exactly begin.
struct MatchStart {
    // Every match that is not empty begins with one of these bytes.
    CharSet bytes;
    // Whether a match may be empty, and whether the pattern matches the empty text with no
    // anchor on the way, so at every index: every search then finds a match where it starts.
    bool mayBeEmpty = false;
    bool emptyAnywhere = false;
};

// How the matches of a pattern begin, or nothing for a pattern that does not translate.
std::optional<MatchStart> matchStart(const QString& pattern);

// The text that every match of a pattern is, when the pattern is nothing but literal characters
// and escaped signs, as \[x\]: QRegExp then finds exactly what a plain search finds.
std::optional<QString> literalPattern(const QString& pattern);

// Where a capturing group lies in every match of a pattern: its first `before` characters and
// last `after` characters are not the group's, the rest is.
struct GroupSpan {
    int before = 0;
    int after = 0;
};

// For each capturing group of a pattern that translates exactly, numbered from 1, where it lies
// in every match, when that follows from the match alone: for a group, not repeated, between
// parts of the whole pattern that always match the same number of characters, as "<" and ">" in
// "<([^>]*)>". Any engine that finds the match gives the group the same text. Nothing for
// the other groups, and no groups at all for a pattern that does not translate.
std::vector<std::optional<GroupSpan>> fixedGroupSpans(const QString& pattern);

// The compiled translation for searching Latin-1 bytes, leftmost longest, or null when RE2
// refuses it (as when it needs more memory than it allows itself).
std::shared_ptr<const re2::RE2> compileRe2(const std::string& pattern);

// The leftmost longest match in `bytes` that starts at or after `from`, as its index and
// length; false when there is none. `^` matches at the start of `bytes` only and `$` at its end.
bool findRe2(const re2::RE2& expression, std::string_view bytes, TextIndex from, TextIndex& index,
             TextIndex& length);

// The longest match in `bytes` that starts at `at`, as its length; false when there is none.
bool matchRe2At(const re2::RE2& expression, std::string_view bytes, TextIndex at, TextIndex& length);

// True when the expression matches anywhere in `bytes`.
bool matchesRe2(const re2::RE2& expression, std::string_view bytes);
