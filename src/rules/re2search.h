#pragma once

#include "rules/expressiontree.h"
#include "rules/text.h"

#include <QString>
#include <QStringView>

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
std::optional<std::string> re2Pattern(const ExpressionTree& tree, Translation translation);
std::optional<std::string> re2Pattern(const QString& pattern, Translation translation);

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
std::optional<MatchStart> matchStart(const ExpressionTree& tree);
std::optional<MatchStart> matchStart(const QString& pattern);

// The texts that the matches of a pattern that translates exactly are, longest first, when there
// are at most 64 of at most 64 characters and none is empty: a pattern of characters, classes of
// a few, groups and alternatives of such, repeated by "?" or bounded counts, as "\[/?(b|i)\]"
// or "\[m[0-9]?\]". Its leftmost longest match, RE2's and QRegExp's, is then the first place
// where one of them stands, and there the longest of them. Empty for any other pattern.
std::vector<std::string> matchTexts(const ExpressionTree& tree);
std::vector<std::string> matchTexts(const QString& pattern);

// A part of a sequence (see sequenceParts): one of a set of bytes, from `least` to `most` times
// (-1: any number), and the capturing group that it is, or 0.
struct SequencePart {
    CharSet set;
    int least = 1;
    int most = 1;
    std::size_t group = 0;
    // For a part of a few texts, those texts, longest first, each taken whole (`set` holds their
    // first bytes).
    std::vector<std::string> texts;
    // For the first part of a block, a group repeated by "?", the index of the part after the
    // block, which is left out where its first part can't begin.
    std::size_t blockEnd = 0;
};

inline constexpr std::size_t maxSequenceParts = 16;

// The parts of a pattern that translates exactly and is a sequence of at most 16 of them, each a
// character, ".", a class or a class escape with at most one quantifier, alone or in a group of
// its own, as "\\[c \"?([A-Za-z]+)\"?\\]": when the first part is always there, and no part that
// may take more or fewer characters shares one with the parts that may follow it, up to the
// first that is always there. The longest match at a place, if there is one, then takes at each
// part as many characters as the part can (any match that took fewer from a part would leave a
// character that no later part can take, or could be made longer), so it is found without going
// back, and each group's place in it is known. Empty for any other pattern.
// With `anchored`, a pattern may begin with "^", which `anchored` then tells: its one match can
// only be where the text begins.
std::vector<SequencePart> sequenceParts(const ExpressionTree& tree, bool* anchored = nullptr);

// The longest match of `parts` at `at` in `bytes`: true, and where each part ends in `ends`
// (room for maxSequenceParts), when there is one.
bool matchSequence(const std::vector<SequencePart>& parts, std::string_view bytes, std::size_t at,
                   std::size_t* ends);

// The longest run of characters that every match of a pattern that translates exactly holds,
// read off the characters in a row at its top: " +</div>" holds " </div>", "a{2,}b" "aab".
// Empty for a pattern with alternatives at its top.
QString requiredRun(const ExpressionTree& tree);

// For a pattern "^" L ".*" "$", where L is literal characters and ".*" may stand in a group
// of its own, as "^\t(.*)$": L. Its one match, RE2's and QRegExp's, is the whole text where the
// text begins with L and the search starts at its beginning; there is none anywhere else.
std::optional<std::string> wholeTextPrefix(const ExpressionTree& tree);

// For a pattern that begins with literal characters, after a "^" or not, then a negative
// lookahead of literal characters, as "^\t(?!<div )(.*)$": the pattern without the lookahead,
// how many characters into a match the lookahead stands, and its text. A match of the pattern
// is a match of the rest where the text does not stand there: the lookahead stands at the same
// place in every match that begins at one index, so it takes all of them or none.
struct LeadingRefusal {
    ExpressionTree rest;
    std::size_t offset = 0;
    QString text;
};
std::optional<LeadingRefusal> leadingRefusal(const ExpressionTree& tree);

// The text that every match of a pattern is, when the pattern is nothing but literal characters
// and escaped signs, as \[x\]: QRegExp then finds exactly what a plain search finds.
std::optional<QString> literalPattern(const ExpressionTree& tree);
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
std::vector<std::optional<GroupSpan>> fixedGroupSpans(const ExpressionTree& tree);
std::vector<std::optional<GroupSpan>> fixedGroupSpans(const QString& pattern);

// The compiled translation for searching Latin-1 bytes, leftmost longest, or null when RE2
// refuses it (as when it needs more memory than it allows itself).
std::shared_ptr<const re2::RE2> compileRe2(const std::string& pattern);

// A copy of `expression` with a cache of its own, for another thread to search with.
std::shared_ptr<const re2::RE2> copyRe2(const re2::RE2& expression);

// The leftmost longest match in `bytes` that starts at or after `from`, as its index and
// length; false when there is none. `^` matches at the start of `bytes` only and `$` at its end.
bool findRe2(const re2::RE2& expression, std::string_view bytes, TextIndex from, TextIndex& index,
             TextIndex& length);

// The longest match in `bytes` that starts at `at`, as its length; false when there is none.
bool matchRe2At(const re2::RE2& expression, std::string_view bytes, TextIndex at, TextIndex& length);

// True when the expression matches anywhere in `bytes`.
bool matchesRe2(const re2::RE2& expression, std::string_view bytes);

// In the Unicode mode a text's characters are not bytes, yet RE2 searches a pattern of ASCII
// characters as in the byte model, on the text's search bytes: one Latin-1 character for each
// UTF-16 unit, the unit itself up to U+00FF and beyond it a character of Latin-1 that is in \d,
// \s and \w exactly when the unit is. Such a pattern tells characters apart by nothing but its
// ASCII characters and those classes (with "." and negated classes, which take any character),
// so QRegExp finds the same matches at the same indexes in the text and in its search bytes
// read as Latin-1, where RE2 finds them as in the byte model.
//
// Appends the search bytes of `text`; false when a unit has no such stand-in (a decimal digit
// beyond ASCII), where RE2 must not search them. Either way a text that holds another text
// holds its search bytes, so they serve to look for the bytes a match begins with.
bool appendSearchBytes(std::string& bytes, QStringView text);

// True when RE2 may search `pattern` on the search bytes of a text in the Unicode mode: when
// the pattern is all ASCII.
bool searchesSearchBytes(const QString& pattern);
