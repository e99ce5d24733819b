#include "rules/patternlimits.h"

#include <algorithm>
#include <vector>

namespace {

// Far above any limit, and far below an overflow.
constexpr std::int64_t most = std::int64_t(1) << 40;

std::int64_t sum(std::int64_t a, std::int64_t b)
{
    return std::min(a + b, most);
}

std::int64_t product(std::int64_t a, std::int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > most / b ? most : std::min(a * b, most);
}

// A part of an expression as QRegExp builds it: how many of its states may start a match of it
// and how many may end one, and whether it may match the empty text. A part with no states (an
// anchor, a lookahead, an empty group) may.
struct Shape {
    std::int64_t entries = 0;
    std::int64_t exits = 0;
    bool optional = true;
};

// `second` after `first`: every exit of the first is linked to every entry of the second, and
// where a part may be left out, the other's entries or exits become the whole's as well.
Shape inRow(const Shape& first, const Shape& second, std::int64_t& links)
{
    links = sum(links, product(first.exits, second.entries));
    return {first.optional ? sum(first.entries, second.entries) : first.entries,
            second.optional ? sum(first.exits, second.exits) : second.exits,
            first.optional && second.optional};
}

Shape eitherOf(const Shape& first, const Shape& second)
{
    return {sum(first.entries, second.entries), sum(first.exits, second.exits),
            first.optional || second.optional};
}

// No count: "*" and "+", and "{n,}".
constexpr std::int64_t unbounded = -1;

// `part`, whose preparation made `partLinks` links, repeated from `least` to `atMost` times as
// QRegExp does it: the part read once and, for "*" and "+", its exits linked back to its
// entries; then the part read again for each further copy, the optional ones first, each put in
// row with the copies after it, and the first reading put after them all.
Shape repeated(const Shape& part, std::int64_t partLinks, std::int64_t least, std::int64_t atMost,
               std::int64_t& links)
{
    Shape first = part;
    if (atMost == unbounded)
        links = sum(links, product(part.exits, part.entries));
    else if (atMost == 0)
        first = Shape();
    if (least == 0)
        first.optional = true;
    const std::int64_t required = least == 0 ? 0 : least - 1;
    const std::int64_t optional = atMost == unbounded ? 0 : std::max<std::int64_t>(atMost - (required + 1), 0);
    links = sum(links, product(required + optional, partLinks));

    Shape rest;
    if (optional > 0) {
        const std::int64_t pairs = part.optional ? optional * (optional - 1) / 2 : optional - 1;
        links = sum(links, product(product(part.exits, part.entries), pairs));
        rest = {part.optional ? product(optional, part.entries) : part.entries, product(optional, part.exits), true};
    }
    if (required > 0) {
        if (part.optional) {
            const std::int64_t before = sum(product(required, rest.entries),
                                            product(part.entries, required * (required - 1) / 2));
            links = sum(links, product(part.exits, before));
            rest = {sum(rest.entries, product(required, part.entries)),
                    rest.optional ? sum(rest.exits, product(required, part.exits)) : rest.exits, rest.optional};
        } else {
            links = sum(links, sum(product(part.exits, rest.entries),
                                   product(required - 1, product(part.exits, part.entries))));
            rest = {part.entries, rest.optional ? sum(part.exits, rest.exits) : rest.exits, false};
        }
    }
    return inRow(rest, first, links);
}

// A group being read: its size so far, the alternatives it has finished, the one being read, and
// the links made before it opened.
struct Group {
    std::int64_t size = 0;
    Shape alternatives;
    bool hasAlternatives = false;
    Shape term;
    bool hasTerm = false;
    std::int64_t linksBefore = 0;
    bool lookahead = false;
};

// The part just read, which a repetition may follow: its shape and the links its reading made.
struct Part {
    Shape shape;
    std::int64_t links = 0;
    bool pending = false;
};

void finishPart(Group& group, Part& part, std::int64_t& links)
{
    if (!part.pending)
        return;
    group.term = group.hasTerm ? inRow(group.term, part.shape, links) : part.shape;
    group.hasTerm = true;
    part.pending = false;
}

void finishAlternative(Group& group)
{
    const Shape term = group.hasTerm ? group.term : Shape();
    group.alternatives = group.hasAlternatives ? eitherOf(group.alternatives, term) : term;
    group.hasAlternatives = true;
    group.term = Shape();
    group.hasTerm = false;
}

// The whole of a group's alternatives, or of a lookahead's expression, which QRegExp prepares as
// an expression of its own, between a state that starts it and one that ends it.
Shape closeGroup(Group& group, Part& part, std::int64_t& links)
{
    finishPart(group, part, links);
    finishAlternative(group);
    Shape shape = group.alternatives;
    if (group.lookahead) {
        links = sum(links, sum(shape.entries, shape.optional ? sum(shape.exits, 1) : shape.exits));
        shape = Shape();
    }
    return shape;
}

void readPart(Part& part, Shape shape)
{
    part = {shape, 0, true};
}

} // namespace

std::size_t stackForNesting(int nesting)
{
    constexpr std::size_t perLevel = 2400;
    constexpr std::size_t rest = std::size_t(64) << 10;
    return 2 * (rest + static_cast<std::size_t>(std::max(nesting, 0)) * perLevel);
}

PatternExtent patternExtent(std::string_view pattern)
{
    // The groups open so far, the whole pattern first; the size of the last part read, which a
    // repetition that follows copies.
    std::vector<Group> groups(1);
    std::int64_t last = 0;
    Part part;
    PatternExtent extent;
    const auto add = [&](std::int64_t size) {
        groups.back().size = std::min(groups.back().size + size, most);
        last = size;
    };
    const auto readAtom = [&](std::int64_t size, Shape shape) {
        finishPart(groups.back(), part, extent.links);
        add(size);
        readPart(part, shape);
    };
    const Shape oneState{1, 1, false};
    const Shape noState;
    const std::size_t end = pattern.size();
    std::size_t i = 0;
    // Every character counts once at least, so reading can stop past either limit.
    while (i < end && extent.nesting <= maxPatternNesting &&
           static_cast<std::int64_t>(i) <= maxPatternSize && extent.links <= maxPatternLinks) {
        const std::size_t start = i;
        switch (pattern[i]) {
        case '\\': {
            i = std::min(i + 2, end);
            const char escaped = i - start == 2 ? pattern[start + 1] : '\0';
            // "\b" and "\B" are anchors; "\1" to "\9" match what a group matched, perhaps nothing.
            Shape shape = oneState;
            if (escaped == 'b' || escaped == 'B')
                shape = noState;
            else if (escaped >= '1' && escaped <= '9')
                shape.optional = true;
            readAtom(static_cast<std::int64_t>(i - start), shape);
            break;
        }
        case '[':
            // The first character of a class, after "[" or "[^", belongs to it even when it is
            // "]"; any later "]" that no backslash escapes ends it.
            ++i;
            if (i < end && pattern[i] == '^')
                ++i;
            for (bool first = true; i < end && (first || pattern[i] != ']'); first = false)
                i += pattern[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, end);
            readAtom(static_cast<std::int64_t>(i - start), oneState);
            break;
        case '^':
        case '$':
            ++i;
            readAtom(1, noState);
            break;
        case '(': {
            finishPart(groups.back(), part, extent.links);
            // "(?" takes the character after it too, whatever it is.
            const bool special = i + 1 < end && pattern[i + 1] == '?';
            const bool lookahead = special && i + 2 < end && (pattern[i + 2] == '=' || pattern[i + 2] == '!');
            i = special ? std::min(i + 3, end) : i + 1;
            Group group;
            group.size = static_cast<std::int64_t>(i - start);
            group.linksBefore = extent.links;
            group.lookahead = lookahead;
            groups.push_back(group);
            ++extent.groups;
            extent.nesting = std::max(extent.nesting, static_cast<int>(groups.size()) - 1);
            last = 0;
            break;
        }
        case ')':
            ++i;
            if (groups.size() > 1) {
                const Shape shape = closeGroup(groups.back(), part, extent.links);
                const std::int64_t group = groups.back().size + 1;
                const std::int64_t inside = extent.links - groups.back().linksBefore;
                groups.pop_back();
                add(group);
                part = {shape, inside, true};
            } else {
                // QRegExp stops reading here; what follows only counts more.
                readAtom(1, oneState);
                last = groups.back().size;
            }
            break;
        case '|':
            ++i;
            finishPart(groups.back(), part, extent.links);
            finishAlternative(groups.back());
            add(1);
            break;
        case '{':
        case '*':
        case '+':
        case '?': {
            std::int64_t least = 0;
            std::int64_t atMost = unbounded;
            if (pattern[i] == '{') {
                // Each count is read to its last digit, as at most 1024, which QRegExp never
                // passes; the character after the counts is taken for "}" whatever it is.
                const auto count = [&](std::int64_t none) {
                    if (i >= end || pattern[i] < '0' || pattern[i] > '9')
                        return none;
                    std::int64_t value = 0;
                    for (; i < end && pattern[i] >= '0' && pattern[i] <= '9'; ++i)
                        value = std::min<std::int64_t>(value * 10 + (pattern[i] - '0'), 1024);
                    return value;
                };
                ++i;
                least = count(0);
                atMost = least;
                if (i < end && pattern[i] == ',') {
                    ++i;
                    atMost = count(unbounded);
                }
                i = std::min(i + 1, end);
                const std::int64_t times = std::max<std::int64_t>({least, atMost, 1});
                const std::int64_t copies = product(last, times - 1);
                const auto written = static_cast<std::int64_t>(i - start);
                groups.back().size = std::min(groups.back().size + copies + written, most);
                last = product(last, times);
            } else {
                // Copies nothing: counts as a character of its own.
                least = pattern[i] == '+' ? 1 : 0;
                atMost = pattern[i] == '?' ? 1 : unbounded;
                ++i;
                add(1);
            }
            // A repetition with nothing before it repeats nothing.
            if (!part.pending)
                readPart(part, noState);
            part.shape = repeated(part.shape, part.links, least, atMost, extent.links);
            finishPart(groups.back(), part, extent.links);
            break;
        }
        default:
            ++i;
            readAtom(1, oneState);
            break;
        }
    }
    // Groups left open close at the end, as QRegExp reads them; then the whole expression is
    // put between the automaton's first and last state.
    while (groups.size() > 1) {
        const Shape shape = closeGroup(groups.back(), part, extent.links);
        const std::int64_t inside = extent.links - groups.back().linksBefore;
        const std::int64_t group = groups.back().size;
        groups.pop_back();
        groups.back().size = std::min(groups.back().size + group, most);
        part = {shape, inside, true};
    }
    const Shape whole = closeGroup(groups.back(), part, extent.links);
    extent.links = sum(extent.links, sum(whole.entries, whole.optional ? sum(whole.exits, 1) : whole.exits));
    for (const Group& group : groups)
        extent.size = std::min(extent.size + group.size, most);
    return extent;
}

std::string patternFault(std::string_view pattern)
{
    const PatternExtent extent = patternExtent(pattern);
    if (extent.nesting > maxPatternNesting)
        return "has groups nested more than " + std::to_string(maxPatternNesting) + " deep";
    if (extent.size > maxPatternSize)
        return "is a regular expression of more than " + std::to_string(maxPatternSize) +
               " characters, a part repeated by {n,m} counting as often as it repeats";
    if (extent.links > maxPatternLinks)
        return "has repetitions that QRegExp would expand into more than " + std::to_string(maxPatternLinks) +
               " links between the states of the expression, more than it prepares in about a second";
    if ((3 + 4 * extent.groups) * extent.size > maxMatchWorkingMemory)
        return "has " + std::to_string(extent.groups) + " groups in a regular expression of " +
               std::to_string(extent.size) +
               " characters, more than QRegExp can match: (3 + 4 x groups) x characters may be at most " +
               std::to_string(maxMatchWorkingMemory);
    return std::string();
}
