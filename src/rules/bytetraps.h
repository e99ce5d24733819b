#pragma once

#include "rules/expressiontree.h"

#include <string>
#include <string_view>
#include <vector>

// Where a regular expression, in the byte model (one character per byte), judges the bytes of a
// multi-byte UTF-8 letter one by one instead of the letter:
// - "\s", "\S", "\w", "\W", "\b" and "\B", which judge each byte as a Latin-1 character (the
//   bytes 85 and A0 inside many letters are spaces to "\s");
// - a class that lists a character beyond ASCII, which holds its bytes, not the letter;
// - a quantifier right after a character beyond ASCII, which repeats only its last byte;
// - ".", "\D" and a negated class such as "[^ ]" (those that list only ASCII characters), which
//   match one byte, unless they stand in a run that an unbounded quantifier ("*", "+", "{n,}")
//   lets take any number of bytes and that lies between two parts that can't stop inside a
//   letter: a character written out (not optional), a class of ASCII characters, "^" or the
//   start of the pattern before it, "$" or (for a rule that is not minimal) the end of the pattern
//   after it. Groups around the run are looked through. So "\{\{.*\}\}", "\[[^\]]*\]" and
//   "<<([^<>]*)>>" keep letters whole, "^.", ".{3}", "(.)\1" and a minimal "x.+" don't.
// Each trap is described in words for the rule writer; empty when there is none.
std::vector<std::string> byteTraps(std::string_view pattern, bool minimal);
// The same of the pattern's tree, read of its bytes.
std::vector<std::string> byteTraps(std::string_view pattern, const ExpressionTree& tree, bool minimal);
