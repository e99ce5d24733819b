#pragma once

#include <QRegExp>
#include <QString>
#include <json/value.h>

#include <vector>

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
