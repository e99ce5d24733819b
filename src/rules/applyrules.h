#pragma once

#include "rules/re2search.h"
#include "rules/text.h"

#include <QRegExp>
#include <QString>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The deepest a regular expression of a rule may nest its groups, and the stack that every
// thread running rules must have. QRegExp compiles a pattern by recursive descent and matches
// nested lookaheads recursively. Measured on x86-64 by painting a thread's stack, 500 levels of
// lookahead "(?=" or "(?!" take at most 630 KB with Qt 5.15 (1,248 bytes a level to compile,
// 576 to match, about 6 KB more) and 1.1 MB with Qt 6.4's Core5Compat; groups "(" and "(?:" take
// less. 4 MiB leaves a margin of more than 3 for the rest of the thread.
inline constexpr int maxPatternNesting = 500;
inline constexpr std::size_t ruleThreadStackSize = std::size_t(4) << 20;

// The largest a regular expression of a rule may be: its characters, with a part repeated by
// {n,m} counted as many times as QRegExp copies it. QRegExp's time to compile a run of plain
// characters grows with the square of its length: 2^18 of them take about a second, 100 MB of
// "a" would take days. An alternation of ten thousand words stays well inside.
inline constexpr std::int64_t maxPatternSize = std::int64_t(1) << 18;

// The most working memory a match of a rule's expression may need, in integers. QRegExp matches
// in an array of (3 + 4 x groups) x states integers, whose count it keeps in an int: past 2^31
// it aborts or crashes, as with 23,169 groups of one character. An expression is held to
// (3 + 4 x groups) x size, its size as above standing for its states, of at most this, so that
// the array stays below 1 GiB.
inline constexpr std::int64_t maxMatchWorkingMemory = std::int64_t(1) << 28;

// A regular expression as QRegExp reads it: how deeply its groups nest, how many groups it has,
// and its size as above. A "(" after a backslash, in a class "[...]" or in place of the "}" of a
// repetition opens no group. Reading stops once past the limits of nesting or size, so that a
// huge pattern costs no more.
struct PatternExtent {
    int nesting = 0;
    std::int64_t groups = 0;
    std::int64_t size = 0;
};

PatternExtent patternExtent(std::string_view pattern);

// A piece of a replacement: `length` of its characters from `start`, or, when `group` is not
// zero, what that group of the expression matched.
struct ReplacementPiece {
    int group = 0;
    int start = 0;
    int length = 0;
};

// One rule, read and compiled once for a whole run.
struct PreparedRule {
    bool regexp = false;
    QString pattern;
    QString replacement;
    QRegExp expression;
    // The bytes that every match begins with, so a text without them is left as it is at once:
    // the pattern of a rule of plain text, the literal start of every match of an expression.
    // In the Unicode mode, the UTF-8 of that text without a high surrogate at its end.
    std::string requiredBytes;
    // Set when the replacement names a group of the expression; each match is then replaced
    // before the next search, and `pieces` holds the replacement cut at its back-references.
    bool backReferences = false;
    std::vector<ReplacementPiece> pieces;
    // Set when no search can look at the character before where it starts, as "\b" and "\B"
    // do. Whatever has been replaced, the text after it is still the text the rule began with,
    // so every search can run on that text and the result is built in one pass.
    bool onePass = false;
    // RE2 on the text's Latin-1 bytes, set where it finds exactly the matches that
    // `expression` finds (see re2search.h); the rule's searches are then RE2's, and QRegExp
    // only takes the groups of a match that RE2 has found.
    std::shared_ptr<const re2::RE2> fast;
    // With `fast`, set when the match alone tells what each group that the replacement names
    // holds, at `spans[group]`; QRegExp is then not needed at all.
    bool groupsFromMatch = false;
    // With `fast`, set when RE2 need only try to match where `requiredBytes` stand, anchored:
    // when they are not too common to try at each.
    bool anchoredAtRequired = false;
    std::vector<GroupSpan> spans;
    // Otherwise, where it can be told, RE2 for a pattern that matches wherever `expression`
    // matches: a text without a match of it is left as it is at once.
    std::shared_ptr<const re2::RE2> filter;
};

struct PreparedRules {
    std::vector<PreparedRule> rules;
    // The key of the rule set in the rule file, if it came from one; messages name it.
    const char* key = nullptr;
    // How the rules' strings became text, and how a text becomes `bytes`: Latin-1 in the byte
    // model, UTF-8 in the Unicode mode.
    TextEncoding encoding;
    // The bytes of the text that the rules are applied to, for RE2 to search; kept from one
    // rule to the next while no rule changes the text. In the Unicode mode only the required
    // bytes are looked for in them: RE2 searches no rule there.
    std::string bytes;
};

// Text that begins every match of a regular expression: the literal characters at its start
// (after "^") up to the first one that is repeated, optional or special. Empty when nothing can
// be told, as for a pattern with an alternation outside any group.
QString requiredText(const QString& pattern);

// Reads every rule of a rule set once, its strings as `encoding` makes them text (Latin-1 or
// UTF-8), and compiles its regular expressions.
PreparedRules prepareRules(const Json::Value& rules, const TextEncoding& encoding = TextEncoding());

// Rewrites `text` with each rule of the set in turn, each rule working on what the one before
// it left. A rule whose kind is exactly "regexp" replaces the matches of its pattern, a QRegExp,
// by its replacement with back-references \1 to \9 as Qt 5's QString::replace does, except that
// a back-reference is always one digit; any other rule replaces each occurrence of its pattern,
// compared character for character, by its replacement taken literally. A pattern that is not a
// valid regular expression matches nothing. Throws TextTooLong, naming the rule, where a rule would
// make the text longer than maxTextLength.
void applyRules(PreparedRules& rules, QString& text);
