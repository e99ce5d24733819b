#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What a rule's regular expression may ask of QRegExp, checked when the rule file is loaded, so
// that preparing and matching every accepted expression stays within a thread's stack, a second
// and QRegExp's working memory.

// The deepest a regular expression of a rule may nest its groups, and the stack that every
// thread running rules must have. QRegExp compiles a pattern by recursive descent and matches
// nested lookaheads recursively. Measured on x86-64 by painting a thread's stack, 500 levels of
// lookahead "(?=" or "(?!" take at most 630 KB with Qt 5.15 (1,248 bytes a level to compile,
// 576 to match, about 6 KB more) and 1.1 MB with Qt 6.4's Core5Compat; groups "(" and "(?:" take
// less. 4 MiB leaves a margin of more than 3 for the rest of the thread.
inline constexpr int maxPatternNesting = 500;
inline constexpr std::size_t ruleThreadStackSize = std::size_t(4) << 20;

// The stack that an expression nested `nesting` deep needs to be compiled and matched, with room
// for the rest of the thread: the measurement above, with a margin of 2.
std::size_t stackForNesting(int nesting);

// The largest a regular expression of a rule may be: its characters, with a part repeated by
// {n,m} counted as many times as QRegExp copies it. QRegExp's time to compile a run of plain
// characters grows with the square of its length: 2^18 of them take about a second, 100 MB of
// "a" would take days. An alternation of ten thousand words stays well inside.
inline constexpr std::int64_t maxPatternSize = std::int64_t(1) << 18;

// The most links between the states of its automaton that QRegExp may make to prepare an
// expression. Putting two parts in a row links every state that may end the first to every
// state that may start the second, and a repetition {n,m} puts m copies of its part in a row, so
// that a part that may be left out, repeated inside another repetition, makes a number of links
// that grows with the square of the outer count: (?:a{0,100}){0,N} makes about 100 N^2. Each
// link costs QRegExp 0.25 to 0.75 microseconds and about 50 bytes while it prepares (measured on
// x86-64 with Qt 5.15 and Qt 6.4): 2^20 links take at most about a second. A word list such as
// (w0|w1|...|w999)+ makes a million.
inline constexpr std::int64_t maxPatternLinks = std::int64_t(1) << 20;

// The most working memory a match of a rule's expression may need, in integers. QRegExp matches
// in an array of (3 + 4 x groups) x states integers, whose count it keeps in an int: past 2^31
// it aborts or crashes, as with 23,169 groups of one character. A back-reference to a group
// past the last makes room for that many groups, as "\60000" before 12,000 characters does. An
// expression is held to (3 + 4 x groups) x size, its size as above standing for its states, of
// at most this, so that the array stays below 1 GiB.
inline constexpr std::int64_t maxMatchWorkingMemory = std::int64_t(1) << 28;

// A regular expression as QRegExp reads it: how deeply its groups nest, how many groups it has,
// its size and the links that preparing it makes, as above. A "(" after a backslash, in a class
// "[...]" or in place of the "}" of a repetition opens no group. Reading stops once past the
// limits of nesting, size or links, so that a huge pattern costs no more.
struct PatternExtent {
    int nesting = 0;
    std::int64_t groups = 0;
    // The largest group a back-reference names, as QRegExp reads it; QRegExp makes room to
    // capture that many groups, whether the expression has them or not.
    std::int64_t reference = 0;
    std::int64_t size = 0;
    std::int64_t links = 0;
};

PatternExtent patternExtent(std::string_view pattern);

// The working memory, in integers, that a match of an expression of `extent` is held to:
// (3 + 4 x groups) x size, the groups being as many as a back-reference names where that is more.
std::int64_t matchWorkingMemory(const PatternExtent& extent);

// Why QRegExp can't be given `pattern` safely, in words that follow the rule's name (such as
// "has groups nested more than 500 deep"); empty when it can.
std::string patternFault(std::string_view pattern);
