#pragma once

#include "rules/expressiontree.h"
#include "rules/rulefile.h"
#include "rules/text.h"

#include <string>
#include <vector>

// Rules that are valid but most likely not what their author meant, each found from the rule
// alone, for `tarvolex-rules check`.

struct LikelyMistake {
    // A short name of the kind of mistake, as check.h's findings have.
    const char* code;
    std::string message;
    std::string hint;
};

// A rule without a kind (plain text) whose pattern holds what plain text rarely holds and a
// regular expression often does: "\s", "\d", "\w" and their kin, a class with a range or "^"
// ("[a-z]", "[^ ]"), a class or a group followed by "+" or "*", a group with an alternative
// ("(b|i)"), ".*" or ".+". A DSL tag such as "[m1]" and an escaped bracket "\[" are plain text
// and none of these. The pattern must be a valid regular expression; `tree` is its reading, of
// its bytes.
std::vector<LikelyMistake> plainTextLikeRegexp(const Rule& rule, const ExpressionTree& tree);

// True for a rule without a kind whose pattern, read as a regular expression, is not just the
// characters it holds: it holds a special character other than those of a DSL tag ("[m1]", "[/c]")
// or a DSL escape ("\[", "\~"), and is valid. A rule that never matches a source and reads so was
// most likely meant as one. `tree` is the pattern's reading, of its bytes; without it, the
// pattern is read.
bool readsAsRegexp(const Rule& rule, const ExpressionTree& tree);
bool readsAsRegexp(const Rule& rule);

// A regular expression with a class whose text is the name of a DSL tag ("[m1]", "[/ex]"), which
// matches one of its letters rather than the tag; `tree` is the pattern's reading, of its bytes.
std::vector<LikelyMistake> tagWrittenAsClass(const Rule& rule, const ExpressionTree& tree);

// A replacement of a regular expression that refers to a group as Perl or JavaScript do ("$1",
// "${1}", "$&"), which stays as written.
std::vector<LikelyMistake> foreignReferences(const Rule& rule);

// A rule of the translation block's set that removes or moves the block's final line feed, the
// one that ends the entry line, found by applying the rule to a few blocks as the converter
// makes them, its strings read in `encoding`.
std::vector<LikelyMistake> blockLineFeedLost(const Rule& rule, const TextEncoding& encoding);

// What to write instead of a regular expression that QRegExp refuses, where the mistake is a
// common one: a lazy quantifier such as ".*?", which QRegExp lacks; empty for any other.
// `tree` is the pattern's reading, of its bytes; without it, the pattern is read.
std::string invalidExpressionHint(const std::string& pattern, const ExpressionTree& tree);
std::string invalidExpressionHint(const std::string& pattern);
