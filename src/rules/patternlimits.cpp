#include "rules/patternlimits.h"

#include "rules/expressiontree.h"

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
struct OpenGroup {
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

void finishPart(OpenGroup& group, Part& part, std::int64_t& links)
{
    if (!part.pending)
        return;
    group.term = group.hasTerm ? inRow(group.term, part.shape, links) : part.shape;
    group.hasTerm = true;
    part.pending = false;
}

void finishAlternative(OpenGroup& group)
{
    const Shape term = group.hasTerm ? group.term : Shape();
    group.alternatives = group.hasAlternatives ? eitherOf(group.alternatives, term) : term;
    group.hasAlternatives = true;
    group.term = Shape();
    group.hasTerm = false;
}

// The whole of a group's alternatives, or of a lookahead's expression, which QRegExp prepares as
// an expression of its own, between a state that starts it and one that ends it.
Shape closeGroup(OpenGroup& group, Part& part, std::int64_t& links)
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

namespace {

// The old patterns' reading, walked over the tree in the pattern's order: the groups open so far,
// the whole pattern first; the size of the last part read, which a repetition that follows
// copies; the part just read.
struct Extent {
    std::string_view pattern;
    std::vector<OpenGroup> groups{OpenGroup()};
    std::int64_t last = 0;
    Part part;
    PatternExtent extent;

    // Reading stops once past the limits: every character counts once at least.
    bool mayRead(std::size_t at) const
    {
        return extent.nesting <= maxPatternNesting && static_cast<std::int64_t>(at) <= maxPatternSize &&
               extent.links <= maxPatternLinks;
    }
    void add(std::int64_t size)
    {
        groups.back().size = std::min(groups.back().size + size, most);
        last = size;
    }
    void readAtom(std::int64_t size, Shape shape)
    {
        finishPart(groups.back(), part, extent.links);
        add(size);
        readPart(part, shape);
    }
};

const Shape oneState{1, 1, false};
const Shape noState;

// A quantifier, which repeats the part just read, or nothing when there is none.
void readRepeat(Extent& e, const Repeat& repeat)
{
    std::int64_t least = 0;
    std::int64_t atMost = unbounded;
    if (repeat.sign == '{') {
        least = repeat.least;
        atMost = repeat.most == -1 ? unbounded : repeat.most;
        const std::int64_t times = std::max<std::int64_t>({least, atMost, 1});
        const std::int64_t copies = product(e.last, times - 1);
        const auto written = static_cast<std::int64_t>(repeat.end - repeat.begin);
        e.groups.back().size = std::min(e.groups.back().size + copies + written, most);
        e.last = product(e.last, times);
    } else {
        // Copies nothing: counts as a character of its own.
        least = repeat.sign == '+' ? 1 : 0;
        atMost = repeat.sign == '?' ? 1 : unbounded;
        e.add(1);
    }
    // A repetition with nothing before it repeats nothing.
    if (!e.part.pending)
        readPart(e.part, noState);
    e.part.shape = repeated(e.part.shape, e.part.links, least, atMost, e.extent.links);
    finishPart(e.groups.back(), e.part, e.extent.links);
}

// A factor that is not a group; false when reading stops inside it.
bool readFactor(Extent& e, const Factor& factor)
{
    const auto size = static_cast<std::int64_t>(factor.end - factor.begin);
    switch (factor.kind) {
    case FactorKind::start:
    case FactorKind::end:
        e.readAtom(1, noState);
        break;
    case FactorKind::wordBoundary:
    case FactorKind::notWordBoundary:
        e.readAtom(2, noState);
        break;
    case FactorKind::backReference:
    case FactorKind::otherEscape: {
        // Counted as a backslash and the character after it, which may match nothing for a
        // back-reference, then each further digit as a character.
        Shape shape = oneState;
        if (factor.kind == FactorKind::backReference) {
            shape.optional = true;
            e.extent.reference = std::max(e.extent.reference, static_cast<std::int64_t>(factor.number));
        }
        e.readAtom(std::min<std::int64_t>(size, 2), shape);
        for (std::size_t at = factor.begin + 2; at < factor.end; ++at) {
            if (!e.mayRead(at))
                return false;
            e.readAtom(1, oneState);
        }
        break;
    }
    case FactorKind::stray:
        if (factor.character == ')') {
            // QRegExp stops reading here; what follows only counts more.
            e.readAtom(1, oneState);
            e.last = e.groups.back().size;
        } else if (size > 0) {
            e.readAtom(size, oneState);
        }
        break;
    default:
        e.readAtom(size, oneState);
        break;
    }
    return true;
}

void openGroup(Extent& e, const Factor& factor, GroupKind kind)
{
    finishPart(e.groups.back(), e.part, e.extent.links);
    // "(?" takes the character after it too, whatever it is.
    const std::size_t end = e.pattern.size();
    const bool special = kind != GroupKind::capturing;
    OpenGroup group;
    group.size = static_cast<std::int64_t>((special ? std::min(factor.begin + 3, end) : factor.begin + 1) - factor.begin);
    group.linksBefore = e.extent.links;
    group.lookahead = kind == GroupKind::lookahead || kind == GroupKind::negativeLookahead;
    e.groups.push_back(group);
    ++e.extent.groups;
    e.extent.nesting = std::max(e.extent.nesting, static_cast<int>(e.groups.size()) - 1);
    e.last = 0;
}

void closeGroup(Extent& e)
{
    const Shape shape = closeGroup(e.groups.back(), e.part, e.extent.links);
    const std::int64_t group = e.groups.back().size + 1;
    const std::int64_t inside = e.extent.links - e.groups.back().linksBefore;
    e.groups.pop_back();
    e.add(group);
    e.part = {shape, inside, true};
}

// Where the walk stands in a group of the tree: the alternative and the factor next.
struct Place {
    const Group* group;
    std::size_t alternative;
    std::size_t factor;
};

// Walks the tree in the pattern's order, without recursion, however deep its groups nest; stops
// where the old reading stopped.
void walk(Extent& e, const ExpressionTree& tree)
{
    std::vector<Place> places{{&tree.groups[0], 0, 0}};
    // Whether the factor at the top's place is a group just walked, whose quantifiers follow.
    bool closing = false;
    while (true) {
        Place& place = places.back();
        const Alternative& alternative = place.group->alternatives[place.alternative];
        if (place.factor < alternative.size()) {
            const Factor& factor = alternative[place.factor];
            if (!closing) {
                if (!e.mayRead(factor.begin))
                    return;
                if (factor.kind == FactorKind::group) {
                    openGroup(e, factor, tree.groups[factor.number].kind);
                    places.push_back({&tree.groups[factor.number], 0, 0});
                    continue;
                }
                if (!readFactor(e, factor))
                    return;
            }
            closing = false;
            for (const Repeat& repeat : factor.repeats) {
                if (!e.mayRead(repeat.begin))
                    return;
                readRepeat(e, repeat);
            }
            ++place.factor;
            continue;
        }
        if (place.alternative + 1 < place.group->alternatives.size()) {
            if (!e.mayRead(place.group->bars[place.alternative]))
                return;
            finishPart(e.groups.back(), e.part, e.extent.links);
            finishAlternative(e.groups.back());
            e.add(1);
            ++place.alternative;
            place.factor = 0;
            continue;
        }
        // The end of a group: its ")", or the end of the pattern, where groups left open close.
        if (places.size() == 1 || !place.group->closed)
            return;
        places.pop_back();
        const Place& outer = places.back();
        const Factor& factor = outer.group->alternatives[outer.alternative][outer.factor];
        if (!e.mayRead(factor.end - 1))
            return;
        closeGroup(e);
        closing = true;
    }
}

} // namespace

PatternExtent patternExtent(std::string_view pattern)
{
    Extent e;
    e.pattern = pattern;
    const ExpressionTree tree = readExpression(pattern,
                                               ReadLimits{static_cast<std::size_t>(maxPatternSize), maxPatternNesting});
    walk(e, tree);
    // Groups left open close at the end, as QRegExp reads them; then the whole expression is
    // put between the automaton's first and last state.
    std::vector<OpenGroup>& groups = e.groups;
    PatternExtent& extent = e.extent;
    Part& part = e.part;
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
    for (const OpenGroup& group : groups)
        extent.size = std::min(extent.size + group.size, most);
    return extent;
}

std::int64_t matchWorkingMemory(const PatternExtent& extent)
{
    return (3 + 4 * std::max(extent.groups, extent.reference)) * extent.size;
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
    if (matchWorkingMemory(extent) > maxMatchWorkingMemory) {
        const std::string groups = extent.groups >= extent.reference
                                       ? "has " + std::to_string(extent.groups) + " groups"
                                       : "refers to group " + std::to_string(extent.reference) +
                                             ", for which QRegExp makes room to capture that many groups,";
        return groups + " in a regular expression of " + std::to_string(extent.size) +
               " characters, more than QRegExp can match: (3 + 4 x groups) x characters may be at most " +
               std::to_string(maxMatchWorkingMemory);
    }
    return std::string();
}
