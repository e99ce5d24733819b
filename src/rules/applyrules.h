#pragma once

#include <QString>
#include <json/value.h>

// Rewrites `text` with each rule of `rules` in turn, each rule working on what the one before
// it left. A rule whose kind is exactly "regexp" replaces the matches of its pattern, a QRegExp,
// by its replacement with back-references \1 to \9; any other rule replaces each occurrence of
// its pattern, compared byte for byte, by its replacement taken literally. A pattern that is
// not a valid regular expression matches nothing.
void applyRules(const Json::Value& rules, QString& text);
