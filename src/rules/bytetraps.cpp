#include "rules/bytetraps.h"

#include "rules/expressiontree.h"
#include "rules/messages.h"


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

struct Reading {
    std::string_view pattern;
    const ExpressionTree* tree = nullptr;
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

// What a class holds decides what it is.
Kind classKind(Reading& r, const Factor& factor)
{
    for (const char escaped : factor.facts.classEscapes) {
        if (escaped != 'D')
            trap(r, quoted(std::string("\\") + escaped) + " in a class judges each byte of a multi-byte letter on its own");
    }
    if (factor.facts.beyondAscii) {
        trap(r, "the class " + quoted(r.pattern.substr(factor.begin, factor.end - factor.begin)) +
                    " holds single bytes of multi-byte letters, not the letters");
        return Kind::other;
    }
    const bool notDigit = factor.facts.classEscapes.find('D') != std::string::npos;
    return factor.facts.negated || notDigit ? Kind::anyByte : Kind::asciiClass;
}

Kind escapeKind(Reading& r, const Factor& factor)
{
    const char c = static_cast<char>(factor.character);
    switch (factor.kind) {
    case FactorKind::classEscape:
        if (c == 'd')
            return Kind::asciiClass;
        if (c == 'D')
            return Kind::anyByte;
        break;
    case FactorKind::wordBoundary:
    case FactorKind::notWordBoundary:
        break;
    case FactorKind::otherEscape:
        // Numeric escapes and a backslash at the end; other escaped letters stand for characters.
        return c == 'x' || c == '0' || c == '\\' ? Kind::other : Kind::literal;
    default:
        return Kind::other;
    }
    trap(r, quoted(std::string("\\") + c) + " judges each byte of a multi-byte letter on its own");
    return Kind::other;
}

// The quantifiers of a factor, on the item just made of it: the last one read counts.
void readRepeats(Reading& r, const Factor& factor)
{
    Item& item = r.items.back();
    for (const Repeat& repeat : factor.repeats) {
        if (repeat.sign == '{') {
            item.least = repeat.leastWritten && repeat.least > 0 ? 1 : 0;
            item.unbounded = repeat.most == -1;
        } else {
            item.least = repeat.sign == '+' ? 1 : 0;
            item.unbounded = repeat.sign != '?';
        }
        item.size = repeat.end - item.begin;
        if (item.kind == Kind::literal && !isAscii(r.pattern[item.begin]))
            trap(r, "the quantifier after " + quoted(letterEndingAt(r.pattern, item.begin)) + " repeats only its last byte");
    }
}

void readItems(Reading& r, const Group& group);

void readFactor(Reading& r, const Factor& factor)
{
    const std::size_t size = factor.end - factor.begin;
    switch (factor.kind) {
    case FactorKind::group: {
        const Group& group = r.tree->groups[factor.number];
        const std::size_t open = r.items.size();
        // "(?" and the character after it, where there is one.
        const bool special = group.kind != GroupKind::capturing && factor.begin + 2 < r.pattern.size();
        const std::size_t header = special ? 3 : 1;
        r.items.push_back({Kind::open, factor.begin, header});
        readItems(r, group);
        if (!group.closed)
            return;
        r.items[open].partner = r.items.size();
        r.items.push_back({Kind::close, factor.end - 1, 1});
        break;
    }
    case FactorKind::start:
    case FactorKind::end:
        r.items.push_back({factor.kind == FactorKind::start ? Kind::start : Kind::end, factor.begin, size});
        return;
    case FactorKind::character:
        r.items.push_back({Kind::literal, factor.begin, size});
        break;
    case FactorKind::characterClass:
        r.items.push_back({classKind(r, factor), factor.begin, size});
        break;
    case FactorKind::anyCharacter:
        r.items.push_back({Kind::anyByte, factor.begin, size});
        break;
    case FactorKind::stray:
        r.items.push_back({factor.character == ')' ? Kind::close : Kind::literal, factor.begin, size});
        break;
    default:
        r.items.push_back({escapeKind(r, factor), factor.begin, size});
        break;
    }
    readRepeats(r, factor);
}

// The items of a group's alternatives, in the pattern's order.
void readItems(Reading& r, const Group& group)
{
    for (std::size_t a = 0; a < group.alternatives.size(); ++a) {
        if (a > 0)
            r.items.push_back({Kind::alternative, 0, 1});
        for (const Factor& factor : group.alternatives[a])
            readFactor(r, factor);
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

std::vector<std::string> byteTraps(std::string_view pattern, bool minimal)
{
    return byteTraps(pattern, readExpression(pattern), minimal);
}

std::vector<std::string> byteTraps(std::string_view pattern, const ExpressionTree& tree, bool minimal)
{
    Reading r;
    r.pattern = pattern;
    r.tree = &tree;
    readItems(r, tree.groups[0]);
    judgeRuns(r, minimal);
    return r.traps;
}
