#pragma once

#include <QRegExp>
#include <QString>
#include <json/value.h>

#include <vector>

// Rewrites `text` with each rule of `rules` in turn, each rule working on what the one before
// it left. A rule whose kind is exactly "regexp" replaces the matches of its pattern, a QRegExp,
// by its replacement with back-references \1 to \9; any other rule replaces each occurrence of
// its pattern, compared byte for byte, by its replacement taken literally. A pattern that is
// not a valid regular expression matches nothing.
//
// This form reads every rule and builds every regular expression afresh on each call; the line
// loop uses a prepared rule set instead, which rewrites exactly the same way.
void applyRules(const Json::Value& rules, QString& text);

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

// The same rewriting as applyRules on the rule set that `rules` was prepared from.
void applyRules(PreparedRules& rules, QString& text);
