#pragma once

#include <QRegExp>
#include <QString>
#include <json/value.h>

#include <vector>

// One rule, read and compiled once for a whole run.
struct PreparedRule {
    bool regexp = false;
    QString pattern;
    QString replacement;
    QRegExp expression;
    // Text that every match holds, so a text without it is left as it is at once.
    QString required;
    // Set when the replacement names a group of the expression; each match is then replaced
    // before the next search.
    bool backReferences = false;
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
