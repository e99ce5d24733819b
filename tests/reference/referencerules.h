#pragma once

#include "rules/text.h"

#include <QString>
#include <json/value.h>

// The rule engine written as plainly as possible, for tests, fuzz targets and benchmarks to hold
// the tool's own engine to: every rule is read and every regular expression built afresh for
// each text, and the replacing is Qt's own QString::replace.
//
// Rewrites `text` with each rule of `rules` in turn, each rule working on what the one before
// it left. A rule whose kind is exactly "regexp" replaces the matches of its pattern, a QRegExp,
// by its replacement with back-references \1 to \9; any other rule replaces each occurrence of
// its pattern, compared byte for byte, by its replacement taken literally. A pattern that is
// not a valid regular expression matches nothing. The rules' strings become text in `encoding`:
// Latin-1 in the byte model, UTF-8 in the Unicode mode.
void applyRulesPlainly(const Json::Value& rules, QString& text, const TextEncoding& encoding = TextEncoding());
