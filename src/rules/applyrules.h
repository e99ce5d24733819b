#pragma once

#include <QRegExp>
#include <QString>
#include <json/value.h>

#include <cstddef>
#include <string_view>
#include <vector>

// The deepest a regular expression of a rule may nest its groups, and the stack that every
// thread running rules must have. QRegExp compiles a pattern by recursive descent and matches
// nested lookaheads recursively. Measured with Qt 5.15 on x86-64 by painting a thread's stack,
// each level of nesting takes up to 1,248 bytes to compile (a lookahead "(?=" or "(?!"; a group
// "(" or "(?:" takes 800), matching takes up to 576 bytes per nested lookahead and nothing per
// group, and both need about 6 KB more. 500 levels thus need at most 630 KB; twice that is
// 1.26 MB, and 2 MiB leaves a margin of more than 3 for the rest of the thread.
inline constexpr int maxPatternNesting = 500;
inline constexpr std::size_t ruleThreadStackSize = std::size_t(2) << 20;

// How deeply the groups of a regular expression nest, counted over its characters: a "(" after
// a backslash or inside a class "[...]" opens no group. Where the count could differ from
// QRegExp's, it is the higher one.
int patternNesting(std::string_view pattern);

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
    // Text that every match holds, so a text without it is left as it is at once.
    QString required;
    // Set when the replacement names a group of the expression; each match is then replaced
    // before the next search, and `pieces` holds the replacement cut at its back-references.
    bool backReferences = false;
    std::vector<ReplacementPiece> pieces;
    // Set when no search can look at the character before where it starts, as "\b" and "\B"
    // do. Whatever has been replaced, the text after it is still the text the rule began with,
    // so every search can run on that text and the result is built in one pass.
    bool onePass = false;
};

struct PreparedRules {
    std::vector<PreparedRule> rules;
};

// Text that begins every match of a regular expression: the literal characters at its start
// (after "^") up to the first one that is repeated, optional or special. Empty when nothing can
// be told, as for a pattern with an alternation outside any group.
QString requiredText(const QString& pattern);

// Reads every rule of a rule set once and compiles its regular expressions.
PreparedRules prepareRules(const Json::Value& rules);

// Rewrites `text` with each rule of the set in turn, each rule working on what the one before
// it left. A rule whose kind is exactly "regexp" replaces the matches of its pattern, a QRegExp,
// by its replacement with back-references \1 to \9 as Qt 5's QString::replace does, except that
// a back-reference is always one digit; any other rule replaces each occurrence of its pattern,
// compared byte for byte, by its replacement taken literally. A pattern that is not a valid
// regular expression matches nothing.
void applyRules(PreparedRules& rules, QString& text);
