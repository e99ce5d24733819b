#pragma once

#include <cstddef>
#include <string>

// The optional parts of a DSL headword: each "(...)" that no backslash escapes means that the
// headword stands with and without it, so "(pre)view(s)" is the four headwords "previews",
// "preview", "views" and "view". Text inside braces "{...}" (an unsorted part) is never an
// optional part: "{(}pre{)}view(s)" is "{(}pre{)}views" and "{(}pre{)}view". A "{" that no "}"
// after it closes is text.

// The most optional parts a headword line expands: 2^5 = 32 variants.
inline constexpr unsigned maxOptionalParts = 5;

// How many optional parts the headword `text` has to expand: 0 when it has none, more than
// maxOptionalParts, or parentheses that don't pair up ("a(b(c))", "a)b", "(a"), so that it
// stays as written.
unsigned optionalParts(const char* text, std::size_t size);

// Makes variant `which` of `text`, whose `parts` optional parts are counted by optionalParts:
// bit parts - 1 of `which` for the leftmost part, down to bit 0 for the rightmost, 1 keeping the
// part's text without its parentheses, 0 leaving it out. A part left out takes one space or TAB
// next to it with it where it would otherwise leave two in a row or one at either end: "(to) go"
// gives "go", "a (b) c" "a c". Counting `which` down from 2^parts - 1 to 0 gives the variants
// in their order, all parts kept first, all left out last.
void makeVariant(std::string& variant, const char* text, std::size_t size, unsigned parts, unsigned which);
