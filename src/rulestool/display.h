#pragma once

#include "rules/rulefile.h"

#include <string>
#include <string_view>

// How texts and rules are shown to the rule writer: bytes as they are, but for the control
// characters, which are written as JSON writes them ("\t", "\n", "\r", "\u0001"), so that a text
// shows on one line and the hidden characters of a rule file can be told apart.
std::string displayed(std::string_view bytes);

// As displayed, and every character beyond ASCII that shows as blank space or as nothing (a
// no-break space, a zero-width space, a byte-order mark) as \uXXXX, and every byte that begins
// no UTF-8 character as \xHH: two texts that differ never show alike.
std::string displayedVisibly(std::string_view bytes);

// A rule as its pattern: /pattern/ for a regular expression (followed by " minimal" when it is),
// "pattern" for plain text.
std::string displayedRule(const Rule& rule);

// What a rule changed: the text with each part of `before` that `after` doesn't keep marked
// [-part-] and each part that `after` puts in its place {+part+}. The parts are found as the
// longest common sequence of words and other characters, then of characters within a part both
// removed and inserted, so that whole UTF-8 characters are marked (a change too long to search
// so is marked as one).
std::string markedChanges(std::string_view before, std::string_view after);
