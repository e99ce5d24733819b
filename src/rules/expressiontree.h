#pragma once

#include <QStringView>

#include <bitset>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// A rule's regular expression read once, as QRegExp's parser reads it (Qt 5's qregexp.cpp:
// getToken, getEscape, getRep, parseExpression, parseTerm, parseFactor, parseAtom), into a small
// tree that each use walks: the translation to RE2 and what it proves (re2search), the traps of
// the byte model (bytetraps) and the checks of the rule tool. The reader never refuses: what
// QRegExp would take for an error is read into the tree as such, and each walker decides.

// A set of byte values, or of Latin-1 characters.
using CharSet = std::bitset<256>;

enum class FactorKind : unsigned char {
    // A character written out or escaped ("x", "\[", "\t"): `character`.
    character,
    // "[...]": `set` and the facts of ClassFacts.
    characterClass,
    // ".".
    anyCharacter,
    // "\d", "\D", "\s", "\S", "\w" or "\W": the letter in `character`.
    classEscape,
    // "^" and "$".
    start,
    end,
    // "\b" and "\B".
    wordBoundary,
    notWordBoundary,
    // "\1" and on, every digit that follows read into `number`, kept in 16 bits as QRegExp
    // keeps it.
    backReference,
    // An escaped letter or digit that is not one plain character to QRegExp: "\x41", "\0101",
    // "\a", "\f" (the letter in `character`), or a backslash at the very end.
    otherEscape,
    // "(", "(?:", "(?=", "(?!" up to its ")": the group's index in ExpressionTree::groups.
    group,
    // A sign where a part should begin: ")" that closes no group, "]", "}", or, empty and
    // with its quantifiers, "*", "+", "?" or "{" with nothing before it; QRegExp refuses the
    // pattern.
    stray,
};

enum class GroupKind : unsigned char { capturing, nonCapturing, lookahead, negativeLookahead, unknown };

// A quantifier: "*", "+", "?", "{n}", "{n,m}", "{n,}", "{,m}". `most` is -1 when unbounded; a
// count without digits is -1 too, and a count is held at 1024. `valid` is false for what QRegExp
// refuses or RE2 can't take: counts past 1000 or running backwards, a "{" whose counts are not
// followed by "}" (QRegExp takes the character there for it, whatever it is).
struct Repeat {
    int least = 0;
    int most = 0;
    bool leastWritten = true;
    bool valid = true;
    char16_t sign = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// What a class "[...]" holds, beyond its Latin-1 set.
struct ClassFacts {
    bool negated = false;
    // Closed by its "]".
    bool closed = true;
    // A member beyond U+00FF, a range running backwards, or an escape that is not one character
    // nor a class (as "\x41"): RE2's translation can't be sure of it.
    bool unsure = false;
    // A member written beyond ASCII, escaped or not.
    bool beyondAscii = false;
    // The letters of the escapes "\s", "\S", "\w", "\W" and "\D" inside it, in order.
    std::string classEscapes;
};

struct Factor {
    FactorKind kind = FactorKind::character;
    char16_t character = 0;
    // A group's index in ExpressionTree::groups, or a back-reference's number.
    std::size_t number = 0;
    // Where the factor lies in the pattern, its quantifiers left out.
    std::size_t begin = 0;
    std::size_t end = 0;
    CharSet set;
    ClassFacts facts;
    std::vector<Repeat> repeats;
};

using Alternative = std::vector<Factor>;

struct Group {
    GroupKind kind = GroupKind::capturing;
    // The number of a capturing group, from 1; 0 for the others and for the whole pattern.
    std::size_t number = 0;
    std::vector<Alternative> alternatives{Alternative()};
    // Closed by its ")"; the whole pattern is.
    bool closed = true;
    // Where each "|" between its alternatives stands.
    std::vector<std::size_t> bars;
};

struct ExpressionTree {
    // The whole pattern first, then each group in the order it opens.
    std::vector<Group> groups;
    std::size_t capturingGroups = 0;
    int nesting = 0;
};

// Where reading may stop: before any part that begins past `length`, or once groups nest more
// than `nesting` deep, as if the pattern ended there; so that a huge pattern costs no more.
struct ReadLimits {
    std::size_t length = std::size_t(-1);
    int nesting = std::numeric_limits<int>::max();
};

ExpressionTree readExpression(QStringView pattern, ReadLimits limits = ReadLimits());
// The same of bytes, each a Latin-1 character, as the byte model reads a pattern.
ExpressionTree readExpression(std::string_view pattern, ReadLimits limits = ReadLimits());

// The characters of \d, \D, \s, \S, \w or \W, taking the letter, within Latin-1: QRegExp judges
// them by their Unicode category, from Qt's own tables.
const CharSet& latin1Class(char16_t letter);

// Whether a character is in \d, \s and \w as QRegExp judges it.
bool isDigitCharacter(char16_t code);
bool isSpaceCharacter(char16_t code);
bool isWordCharacter(char16_t code);
