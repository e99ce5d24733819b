/*
 * Splits a regular expression into items from left to right, then judges each run of items that
 * match any byte by what stands next to it. The readers for escapes, classes and quantifiers share
 * one Reading: they start at its pos and leave pos after what they took. Traps that show in one
 * item alone are recorded during that pass. Runs are judged afterwards because they need the
 * finished list, with neighbours on both sides and each open group linked to its close. Traps come
 * back without duplicates, in the order found.
 */
#include "rules/bytetraps.h"

#include "rules/messages.h"

#include <cctype>
#include <cstddef>

namespace {

enum class Kind {
    // A character written out, ASCII or a byte of a letter beyond it.
    literal,
    // A class of ASCII characters only, or "\d".
    asciiClass,
    // ".", "\D" or a negated class of ASCII characters: any one byte but a few ASCII ones.
    anyByte,
    open,
    close,
    alternative,
    start,
    end,
    // Anything else: a back-reference, a numeric escape, a trap already reported.
    other,
};

// An item may be one byte of a letter: "é" gives two literal items, so a quantifier after it
// belongs to the second alone.
struct Item {
    Kind kind;
    // Where the item's text, with its quantifier, lies in the pattern.
    std::size_t begin;
    std::size_t size;
    // The fewest and whether any number of repetitions, from the quantifier after the item.
    int least = 1;
    bool unbounded = false;
    // For an open group, the index of its close.
    std::size_t partner = 0;
};

bool isAscii(char c)
{
    // Where char is signed, the byte C3 is negative and would pass for ASCII without the cast.
    return static_cast<unsigned char>(c) < 0x80;
}

// The pattern is only a view, so the caller's bytes must outlive the reading; the traps are
// strings of their own.
struct Reading {
    std::string_view pattern;
    std::size_t pos = 0;
    std::vector<Item> items;
    std::vector<std::string> traps;
};

void trap(Reading& r, const std::string& what)
{
    // A pattern with "\s" in three places gets one message, not three.
    for (const std::string& seen : r.traps) {
        if (seen == what)
            return;
    }
    r.traps.push_back(what);
}

// The whole UTF-8 letter whose last byte is at `last`.
std::string_view letterEndingAt(std::string_view pattern, std::size_t last)
{
    std::size_t first = last;
    // Steps back over continuation bytes, at most three since a UTF-8 letter has at most four
    // bytes. For "é" (C3 A9), A9 is a continuation byte and C3 is not, so the walk stops at C3.
    while (first > 0 && (static_cast<unsigned char>(pattern[first]) & 0xC0) == 0x80 && last - first < 3)
        --first;
    return pattern.substr(first, last - first + 1);
}

// Reads a class from its "[" to its "]": what it holds decides what it is.
Kind readClass(Reading& r)
{
    const std::size_t begin = r.pos;
    std::string_view p = r.pattern;
    std::size_t i = begin + 1;
    const bool negated = i < p.size() && p[i] == '^';
    if (negated)
        ++i;
    bool beyondAscii = false;
    bool anyByte = negated;
    bool first = true;
    // A "]" right after "[" or "[^" is a member and not the end, so "[]a]" is read as one class.
    for (; i < p.size() && (first || p[i] != ']'); ++i) {
        first = false;
        if (p[i] == '\\' && i + 1 < p.size()) {
            ++i;
            const char escaped = p[i];
            if (escaped == 's' || escaped == 'S' || escaped == 'w' || escaped == 'W')
                trap(r, quoted(std::string("\\") + escaped) + " in a class judges each byte of a multi-byte letter on its own");
            if (escaped == 'D')
                anyByte = true;
            if (!isAscii(escaped))
                beyondAscii = true;
        } else if (!isAscii(p[i])) {
            beyondAscii = true;
        }
    }
    // A class that is never closed takes the rest of the pattern, and pos stays within it.
    r.pos = i < p.size() ? i + 1 : p.size();
    const std::string_view text = p.substr(begin, r.pos - begin);
    // Tested before anyByte, so "[^é]" is reported once as a class: as `other` it joins no run,
    // and it is no firm neighbour either.
    if (beyondAscii) {
        trap(r, "the class " + quoted(text) + " holds single bytes of multi-byte letters, not the letters");
        return Kind::other;
    }
    return anyByte ? Kind::anyByte : Kind::asciiClass;
}

// Expects pos on the backslash and leaves it after the whole escape.
Kind readEscape(Reading& r)
{
    std::string_view p = r.pattern;
    if (r.pos + 1 >= p.size()) {
        r.pos = p.size();
        return Kind::other;
    }
    const char c = p[r.pos + 1];
    r.pos += 2;
    switch (c) {
    case 's':
    case 'S':
    case 'w':
    case 'W':
    case 'b':
    case 'B':
        trap(r, quoted(std::string("\\") + c) + " judges each byte of a multi-byte letter on its own");
        return Kind::other;
    case 'd':
        return Kind::asciiClass;
    case 'D':
        return Kind::anyByte;
    case 'x':
    case '0':
        // The digits belong to the escape; left unread, they would become literal items and could
        // pass for firm neighbours.
        while (r.pos < p.size() && std::isxdigit(static_cast<unsigned char>(p[r.pos])))
            ++r.pos;
        return Kind::other;
    default:
        // A back-reference repeats whatever its group matched, so it can't count as a character
        // written out, while "\{" can.
        return c >= '1' && c <= '9' ? Kind::other : Kind::literal;
    }
}

// Reads the quantifier after the last item, if any.
void readQuantifier(Reading& r)
{
    std::string_view p = r.pattern;
    if (r.pos >= p.size() || r.items.empty())
        return;
    Item& item = r.items.back();
    const char c = p[r.pos];
    if (c == '*' || c == '+' || c == '?') {
        item.least = c == '+' ? 1 : 0;
        item.unbounded = c != '?';
        ++r.pos;
    } else if (c == '{') {
        // A "{" without a "}" is no quantifier here: pos stays put, and readItems takes the brace
        // as a literal.
        const std::size_t close = p.find('}', r.pos);
        if (close == std::string_view::npos)
            return;
        const std::string_view counts = p.substr(r.pos + 1, close - r.pos - 1);
        const std::size_t comma = counts.find(',');
        const std::string_view low = counts.substr(0, comma);
        // Only zero or not zero matters to the neighbour tests: "{3}" gives 1, "{0,2}" and "{,2}"
        // give 0.
        item.least = low.empty() || low.find_first_not_of('0') == std::string_view::npos ? 0 : 1;
        // In "{2,}" the comma is the last of the two characters, so there is no upper limit; in
        // "{2,5}" a digit follows it.
        item.unbounded = comma != std::string_view::npos && comma + 1 == counts.size();
        r.pos = close + 1;
    } else {
        return;
    }
    item.size = r.pos - item.begin;
    if (item.kind == Kind::literal && !isAscii(p[item.begin]))
        trap(r, "the quantifier after " + quoted(letterEndingAt(p, item.begin)) + " repeats only its last byte");
}

void readItems(Reading& r)
{
    std::string_view p = r.pattern;
    std::vector<std::size_t> open;
    while (r.pos < p.size()) {
        const std::size_t begin = r.pos;
        Kind kind = Kind::literal;
        switch (p[r.pos]) {
        case '\\':
            kind = readEscape(r);
            break;
        case '[':
            kind = readClass(r);
            break;
        case '.':
            kind = Kind::anyByte;
            ++r.pos;
            break;
        case '(':
            kind = Kind::open;
            ++r.pos;
            // Skips the "?" and the character after it, as in "(?:", so that they don't become
            // items of the group.
            if (r.pos + 1 < p.size() && p[r.pos] == '?')
                r.pos += 2;
            // The open item is pushed only after the switch, so the present size is the index it
            // will get.
            open.push_back(r.items.size());
            break;
        case ')':
            kind = Kind::close;
            ++r.pos;
            break;
        case '|':
            kind = Kind::alternative;
            ++r.pos;
            break;
        case '^':
            kind = Kind::start;
            ++r.pos;
            break;
        case '$':
            kind = Kind::end;
            ++r.pos;
            break;
        default:
            ++r.pos;
            break;
        }
        r.items.push_back({kind, begin, r.pos - begin});
        // A ")" without an open group stays in the list but is nobody's partner.
        if (kind == Kind::close && !open.empty()) {
            r.items[open.back()].partner = r.items.size() - 1;
            open.pop_back();
        }
        if (kind == Kind::open || kind == Kind::alternative || kind == Kind::start || kind == Kind::end)
            continue;
        // QRegExp reads "a*?" as "(a*)?": a quantifier may follow another.
        for (std::size_t before = 0; before != r.pos;) {
            before = r.pos;
            readQuantifier(r);
        }
    }
}

// A part that a match can't stop inside a letter next to: a character or an ASCII class that is
// always there.
bool isFirmNeighbour(const Item& item)
{
    return (item.kind == Kind::literal || item.kind == Kind::asciiClass) && item.least >= 1;
}

// Looks outward for the nearest item that is sure to be matched. In "\{(.*)\}" the "(" is skipped
// and "\{" decides. A group that may be absent is not looked into and makes the answer false, as
// an alternative does.
bool leftIsFirm(const std::vector<Item>& items, std::size_t first)
{
    for (std::size_t i = first; i-- > 0;) {
        const Item& item = items[i];
        if (item.kind == Kind::open)
            continue;
        if (item.kind == Kind::close && item.least >= 1)
            continue;
        return item.kind == Kind::start || isFirmNeighbour(item);
    }
    return true;
}

bool rightIsFirm(const std::vector<Item>& items, std::size_t last, bool minimal)
{
    for (std::size_t i = last + 1; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.kind == Kind::close)
            continue;
        // A group's quantifier is stored with its close, so from the open side it is reached
        // through partner. Zero means the group was never closed, as no close can have index 0.
        if (item.kind == Kind::open && item.partner != 0 && items[item.partner].least >= 1)
            continue;
        return item.kind == Kind::end || isFirmNeighbour(item);
    }
    // At the end of the pattern a greedy run goes on as far as it can, while a minimal one stops
    // at the first byte that suffices, perhaps inside a letter.
    return !minimal;
}

void judgeRuns(Reading& r, bool minimal)
{
    const std::vector<Item>& items = r.items;
    for (std::size_t i = 0; i < items.size();) {
        if (items[i].kind != Kind::anyByte) {
            ++i;
            continue;
        }
        std::size_t last = i;
        bool unbounded = items[i].unbounded;
        // Neighbouring items are judged as one run, and one unbounded item is enough for it: in
        // "a..*b" the first "." alone would be a trap, but together they take all the bytes
        // between "a" and "b".
        while (last + 1 < items.size() && items[last + 1].kind == Kind::anyByte) {
            ++last;
            unbounded = unbounded || items[last].unbounded;
        }
        const std::size_t begin = items[i].begin;
        const std::string run = quoted(r.pattern.substr(begin, items[last].begin + items[last].size - begin));
        if (!unbounded)
            trap(r, run + " matches single bytes, which may be parts of a multi-byte letter");
        else if (!leftIsFirm(items, i) || !rightIsFirm(items, last, minimal))
            trap(r, run + " may begin or end inside a multi-byte letter (it keeps letters whole only between "
                          "two characters written out, as in \"\\{\\{.*\\}\\}\")");
        i = last + 1;
    }
}

} // namespace

// The minimal flag matters only to a run with nothing but group ends between it and the end of the
// pattern.
std::vector<std::string> byteTraps(std::string_view pattern, bool minimal)
{
    Reading r;
    r.pattern = pattern;
    readItems(r);
    judgeRuns(r, minimal);
    return r.traps;
}
