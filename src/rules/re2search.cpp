#include "rules/re2search.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The largest count of a repetition that is translated: RE2 allows no more, QRegExp 1024.
constexpr int maxRepetition = 1000;

// Longer translations are refused: an alternation of ten thousand words takes a tenth of this.
constexpr std::size_t maxTranslationSize = 1 << 20;

// RE2's automaton has a state for each set of places in the pattern that the text read so far
// may have reached, and builds each state as it first needs it, in memory of its own. Places that
// each match many bytes, one after the other, multiply the sets ("a.{16}" has up to 2^16 of
// them), and a run repeated by a count makes every set large ("\"{500}", "b{0,1000}"): RE2 then
// builds states over and over and searches many times slower than QRegExp. Patterns past these
// limits stay with QRegExp, which searches them quickly. Measured on random texts and on
// dictionary lines: "[a-z].{12}x" with 13 places of many bytes was 1.5 times slower than
// QRegExp, "a.{16}" 5.6 times; "a.{12}", "\"{32}" and "b{0,32}" were as fast or faster.
constexpr int maxBroadPlaces = 10;
constexpr int maxCount = 16;
constexpr int maxRepeatedPlaces = 64;

// The tree read as QRegExp reads the pattern, written out in RE2's syntax. Anything the walk is
// not sure of refuses the whole pattern.
struct Reading {
    Reading(const ExpressionTree& read, Translation promise) : tree(read), translation(promise) {}

    const ExpressionTree& tree;
    Translation translation;
    std::string out;
    bool refused = false;
    // The translation of each capturing group, numbered from 1, once it is closed, without its
    // anchors; what a back-reference to it stands for in a superset.
    std::vector<std::optional<std::string>> groups;
    // How deeply the walk is nested in groups, and whether it is inside a lookahead.
    int depth = 0;
    bool inLookahead = false;
    // Anchors read so far: "^", "$" and, in a superset, "\b" and "\B"; where "^" and "$" stand
    // in the translation.
    int anchors = 0;
    std::vector<std::size_t> anchorsWritten;
    // The length of every match of the atom just read, or -1 when it varies; the number of the
    // capturing group that it is, or 0.
    int atomLength = 0;
    std::size_t atomGroup = 0;
    // Whether the pattern has alternatives anywhere, and a character beyond ASCII that RE2
    // takes for a literal; see re2Pattern.
    bool alternation = false;
    bool wideLiteral = false;
    // The factors of the whole pattern when it has no alternatives: the length of each, and the
    // capturing group that each is, if it is one and not repeated.
    bool alternatives = false;
    std::vector<std::pair<int, std::size_t>> factors;
    // What the atom, factor, term or expression just read matches: the bytes that its matches
    // other than the empty one begin with, whether it matches the empty text where its anchors
    // hold, and whether it does with no anchor on the way, so anywhere.
    CharSet first;
    bool mayBeEmpty = false;
    bool emptyAnywhere = false;
    // The places of the pattern that match a character, with a part repeated by a count counted
    // as often as it repeats: all of them and those that match more than one byte; the places
    // as written; and the largest count. A back-reference in a superset counts its group's.
    std::int64_t places = 0;
    std::int64_t broadPlaces = 0;
    std::int64_t writtenPlaces = 0;
    int largestCount = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> groupPlaces;
    // Whether the pattern is nothing but literal characters so far, and their text.
    bool literal = true;
    QString literalText;
};

// The length of `count` matches of something `length` long, where both are known.
int timesLength(int length, int count)
{
    if (length < 0 || count < 0 || static_cast<std::int64_t>(length) * count > maxRepetition * 1000)
        return -1;
    return length * count;
}

int sumLength(int a, int b)
{
    return a < 0 || b < 0 ? -1 : timesLength(1, a + b);
}

// `count` copies of `places` places, held far below an overflow.
std::int64_t timesPlaces(std::int64_t places, int count)
{
    return std::min<std::int64_t>(places * count, std::int64_t(1) << 40);
}

enum class Atom { character, group, anchor, lookahead };

bool superset(const Reading& r)
{
    return r.translation == Translation::superset;
}

void refuse(Reading& r)
{
    r.refused = true;
}

bool isAsciiLetterOrDigit(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void writeByte(std::string& out, ushort c)
{
    if (isAsciiLetterOrDigit(c)) {
        out += static_cast<char>(c);
        return;
    }
    constexpr char digits[] = "0123456789abcdef";
    out += "\\x{";
    out += digits[(c >> 4) & 0xF];
    out += digits[c & 0xF];
    out += '}';
}

void writeSet(std::string& out, const CharSet& set)
{
    if (set.none()) {
        out += "[^\\x{00}-\\x{ff}]";
        return;
    }
    out += '[';
    for (int c = 0; c < 256;) {
        if (!set[static_cast<std::size_t>(c)]) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < 256 && set[static_cast<std::size_t>(last + 1)])
            ++last;
        writeByte(out, static_cast<ushort>(c));
        if (last > c) {
            out += '-';
            writeByte(out, static_cast<ushort>(last));
        }
        c = last + 1;
    }
    out += ']';
}

// An atom that matches one byte of `set`.
void readPlace(Reading& r, const CharSet& set)
{
    r.first = set;
    r.mayBeEmpty = false;
    r.emptyAnywhere = false;
    ++r.places;
    ++r.writtenPlaces;
    if (set.count() > 1)
        ++r.broadPlaces;
}

// An atom that matches nothing but the empty text where it holds, as an anchor.
void readAssertion(Reading& r)
{
    r.first.reset();
    r.mayBeEmpty = true;
    r.emptyAnywhere = false;
    r.literal = false;
}

// A character to match, written for RE2.
void writeLiteral(Reading& r, ushort c)
{
    if (c >= 0x80)
        r.wideLiteral = true;
    writeByte(r.out, c);
    readPlace(r, CharSet().set(c));
    r.literalText += QChar(c);
}

// A class to match, written for RE2, which reads a class of one character as that character.
void writeClass(Reading& r, const CharSet& set)
{
    if (set.count() == 1) {
        for (std::size_t c = 0x80; c < 256; ++c)
            r.wideLiteral = r.wideLiteral || set[c];
    }
    writeSet(r.out, set);
    readPlace(r, set);
    r.literal = false;
}

int readExpression(Reading& r, const Group& group);

// A group's alternatives; the length of its every match, or -1.
int readGroupBody(Reading& r, const Group& group)
{
    ++r.depth;
    const int length = readExpression(r, group);
    --r.depth;
    if (!group.closed) {
        refuse(r);
        return -1;
    }
    return length;
}

// The translation from `start` on without its anchors. A back-reference matches the text that its
// group matched somewhere else, so what it stands for in a superset is the group matched
// anywhere: without "^" and "$", as it already is without "\b", "\B" and lookaheads.
std::string withoutAnchors(const Reading& r, std::size_t start)
{
    std::string copy;
    std::size_t from = start;
    for (const std::size_t anchor : r.anchorsWritten) {
        if (anchor < start)
            continue;
        copy.append(r.out, from, anchor - from);
        from = anchor + 1;
    }
    return copy.append(r.out, from, std::string::npos);
}

void readBackReference(Reading& r, std::size_t group)
{
    if (!superset(r) || r.inLookahead || group == 0 || group > r.groups.size() || !r.groups[group - 1])
        return refuse(r);
    // What the group matched, or nothing when it took no part in the match.
    r.out += "(?:(?:" + *r.groups[group - 1] + ")?)";
    const auto [places, broadPlaces] = r.groupPlaces[group - 1];
    r.places += places;
    r.broadPlaces += broadPlaces;
    r.first.set();
    r.mayBeEmpty = true;
    r.emptyAnywhere = true;
    r.literal = false;
}

// A group as an atom; `last` when nothing follows it in its alternative.
Atom readGroup(Reading& r, const Group& group, bool last)
{
    r.literal = false;
    switch (group.kind) {
    case GroupKind::nonCapturing:
        r.out += "(?:";
        r.atomLength = readGroupBody(r, group);
        // The atom is this group, whatever it holds: a capturing group read inside it lies
        // somewhere within it, not over all of it.
        r.atomGroup = 0;
        r.out += ')';
        return Atom::group;
    case GroupKind::lookahead:
    case GroupKind::negativeLookahead: {
        if (!superset(r) || r.inLookahead) {
            refuse(r);
            return Atom::lookahead;
        }
        // A lookahead at the very end of an alternative of the whole pattern is matched by the
        // text after the match; any other is left out.
        std::string before;
        before.swap(r.out);
        r.inLookahead = true;
        readGroupBody(r, group);
        readAssertion(r);
        r.atomLength = 0;
        r.atomGroup = 0;
        r.inLookahead = false;
        before.swap(r.out);
        if (group.kind == GroupKind::lookahead && r.depth == 0 && last)
            r.out += "(?:" + before + ")";
        return Atom::lookahead;
    }
    case GroupKind::unknown:
        refuse(r);
        return Atom::group;
    case GroupKind::capturing:
        break;
    }
    r.groups.emplace_back();
    r.groupPlaces.emplace_back();
    const std::size_t number = r.groups.size();
    const std::size_t start = r.out.size();
    const auto placesBefore = std::make_pair(r.places, r.broadPlaces);
    r.out += "(?:";
    r.atomLength = readGroupBody(r, group);
    r.atomGroup = number;
    r.out += ')';
    if (r.inLookahead)
        refuse(r);
    if (r.refused)
        return Atom::group;
    r.groups[number - 1] = withoutAnchors(r, start);
    r.groupPlaces[number - 1] = {r.places - placesBefore.first, r.broadPlaces - placesBefore.second};
    return Atom::group;
}

Atom readAtom(Reading& r, const Factor& factor, bool last)
{
    r.atomLength = 1;
    r.atomGroup = 0;
    switch (factor.kind) {
    case FactorKind::group:
        return readGroup(r, r.tree.groups[factor.number], last);
    case FactorKind::anyCharacter:
        writeClass(r, factor.set);
        return Atom::character;
    case FactorKind::characterClass:
        if (!factor.facts.closed || factor.facts.unsure)
            refuse(r);
        else
            writeClass(r, factor.set);
        return Atom::character;
    case FactorKind::classEscape:
        writeClass(r, latin1Class(factor.character));
        return Atom::character;
    case FactorKind::start:
    case FactorKind::end:
        if (r.inLookahead)
            refuse(r);
        r.anchorsWritten.push_back(r.out.size());
        r.out += factor.kind == FactorKind::start ? '^' : '$';
        readAssertion(r);
        ++r.anchors;
        r.atomLength = 0;
        return Atom::anchor;
    case FactorKind::wordBoundary:
    case FactorKind::notWordBoundary:
        if (!superset(r)) {
            refuse(r);
            return Atom::character;
        }
        readAssertion(r);
        ++r.anchors;
        r.atomLength = 0;
        return Atom::anchor;
    case FactorKind::backReference:
        r.atomLength = -1;
        readBackReference(r, factor.number);
        return Atom::character;
    case FactorKind::character:
        if (factor.character > 0xFF)
            refuse(r);
        else
            writeLiteral(r, factor.character);
        return Atom::character;
    case FactorKind::otherEscape:
    case FactorKind::stray:
        break;
    }
    refuse(r);
    return Atom::character;
}

// The one quantifier after an atom, written for RE2, or false when there is none: "*", "+",
// "?", "{n}", "{n,m}" or "{n,}". "{,m}", "{0}", counts that run backwards and a quantifier
// after another are refused.
bool readQuantifier(Reading& r, const Factor& factor)
{
    if (factor.repeats.empty())
        return false;
    const Repeat& repeat = factor.repeats[0];
    if (factor.repeats.size() > 1 || !repeat.valid || !repeat.leastWritten || repeat.most == 0) {
        refuse(r);
        return true;
    }
    if (repeat.sign != '{') {
        r.out += static_cast<char>(repeat.sign);
        return true;
    }
    r.out += '{' + std::to_string(repeat.least);
    if (repeat.most == -1)
        r.out += ',';
    else if (repeat.most != repeat.least)
        r.out += ',' + std::to_string(repeat.most);
    r.out += '}';
    return true;
}

// A factor, an atom with its quantifier if any; the length of its every match, or -1.
int readFactor(Reading& r, const Factor& factor, bool last)
{
    const int anchorsBefore = r.anchors;
    const std::int64_t placesBefore = r.places;
    const std::int64_t broadPlacesBefore = r.broadPlaces;
    const Atom atom = readAtom(r, factor, last && factor.repeats.empty());
    const int length = r.atomLength;
    const std::size_t group = r.atomGroup;
    if (r.refused || !readQuantifier(r, factor)) {
        if (r.depth == 0)
            r.factors.emplace_back(length, group);
        return length;
    }
    const int leastRepeats = factor.repeats[0].least;
    const int mostRepeats = factor.repeats[0].most;
    // A repeated anchor or lookahead, or a repeated group that holds an anchor, is left to
    // QRegExp.
    if (atom == Atom::anchor || atom == Atom::lookahead || r.anchors != anchorsBefore)
        refuse(r);
    r.literal = false;
    if (leastRepeats == 0) {
        r.mayBeEmpty = true;
        r.emptyAnywhere = true;
    }
    // RE2 writes out a part repeated by a count as often as it may repeat, once when unbounded.
    const int copies = mostRepeats == -1 ? std::max(leastRepeats, 1) : mostRepeats;
    r.largestCount = std::max({r.largestCount, leastRepeats, mostRepeats});
    r.places = placesBefore + timesPlaces(r.places - placesBefore, copies);
    r.broadPlaces = broadPlacesBefore + timesPlaces(r.broadPlaces - broadPlacesBefore, copies);
    const int repeated = leastRepeats == mostRepeats ? timesLength(length, leastRepeats) : -1;
    if (r.depth == 0)
        r.factors.emplace_back(repeated, 0);
    return repeated;
}

int readTerm(Reading& r, const Alternative& alternative)
{
    int length = 0;
    CharSet first;
    bool mayBeEmpty = true;
    bool emptyAnywhere = true;
    for (std::size_t i = 0; i < alternative.size() && !r.refused; ++i) {
        length = sumLength(length, readFactor(r, alternative[i], i + 1 == alternative.size()));
        // While the factors before match the empty text, this one may begin the match.
        if (mayBeEmpty)
            first |= r.first;
        mayBeEmpty = mayBeEmpty && r.mayBeEmpty;
        emptyAnywhere = emptyAnywhere && r.emptyAnywhere;
        if (r.out.size() > maxTranslationSize)
            refuse(r);
    }
    r.first = first;
    r.mayBeEmpty = mayBeEmpty;
    r.emptyAnywhere = emptyAnywhere;
    return length;
}

int readExpression(Reading& r, const Group& group)
{
    int length = readTerm(r, group.alternatives[0]);
    CharSet first = r.first;
    bool mayBeEmpty = r.mayBeEmpty;
    bool emptyAnywhere = r.emptyAnywhere;
    for (std::size_t i = 1; i < group.alternatives.size() && !r.refused; ++i) {
        r.out += '|';
        r.alternation = true;
        r.literal = false;
        if (r.depth == 0)
            r.alternatives = true;
        if (readTerm(r, group.alternatives[i]) != length)
            length = -1;
        first |= r.first;
        mayBeEmpty = mayBeEmpty || r.mayBeEmpty;
        emptyAnywhere = emptyAnywhere || r.emptyAnywhere;
    }
    r.first = first;
    r.mayBeEmpty = mayBeEmpty;
    r.emptyAnywhere = emptyAnywhere;
    return length;
}

// The whole tree walked; false when the walk refuses it.
bool readPattern(Reading& r)
{
    readExpression(r, r.tree.groups[0]);
    return !r.refused;
}

} // namespace

std::optional<std::string> re2Pattern(const ExpressionTree& tree, Translation translation)
{
    Reading r(tree, translation);
    if (!readPattern(r))
        return std::nullopt;
    if (r.broadPlaces > maxBroadPlaces || r.largestCount > maxCount ||
        r.places - r.writtenPlaces > maxRepeatedPlaces)
        return std::nullopt;
    // RE2 20220601 loses the Latin-1 encoding of the literals of alternatives whose common start
    // it factors out: in "\xE9\xE9|\xE9" and "b\xE9|bz" it matches the UTF-8 bytes of U+00E9
    // instead of the byte E9. Literals beyond ASCII are therefore refused with alternatives.
    if (r.alternation && r.wideLiteral)
        return std::nullopt;
    return std::move(r.out);
}

std::optional<std::string> re2Pattern(const QString& pattern, Translation translation)
{
    return re2Pattern(readExpression(pattern), translation);
}

std::vector<std::optional<GroupSpan>> fixedGroupSpans(const ExpressionTree& tree)
{
    Reading r(tree, Translation::exact);
    if (!readPattern(r))
        return {};
    std::vector<std::optional<GroupSpan>> spans(r.groups.size());
    if (r.alternatives)
        return spans;
    int before = 0;
    for (std::size_t i = 0; i < r.factors.size() && before >= 0; ++i) {
        const auto [length, group] = r.factors[i];
        if (group != 0) {
            int after = 0;
            for (std::size_t j = i + 1; j < r.factors.size(); ++j)
                after = sumLength(after, r.factors[j].first);
            if (after >= 0)
                spans[group - 1] = GroupSpan{before, after};
        }
        before = sumLength(before, length);
    }
    return spans;
}

std::vector<std::optional<GroupSpan>> fixedGroupSpans(const QString& pattern)
{
    return fixedGroupSpans(readExpression(pattern));
}

std::optional<MatchStart> matchStart(const ExpressionTree& tree)
{
    Reading r(tree, Translation::exact);
    if (!readPattern(r))
        return std::nullopt;
    return MatchStart{r.first, r.mayBeEmpty, r.emptyAnywhere};
}

std::optional<MatchStart> matchStart(const QString& pattern)
{
    return matchStart(readExpression(pattern));
}

namespace {

// The most texts and the longest text that matchTexts lists.
constexpr std::size_t maxMatchTexts = 64;
constexpr std::size_t maxMatchTextLength = 64;

using Texts = std::vector<std::string>;

bool keepsSmall(const Texts& texts)
{
    return texts.size() <= maxMatchTexts &&
           std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return t.size() <= maxMatchTextLength; });
}

// Each text of `first` followed by each of `second`, or nothing past the limits.
std::optional<Texts> concatenated(const Texts& first, const Texts& second)
{
    if (first.size() * second.size() > maxMatchTexts)
        return std::nullopt;
    Texts texts;
    for (const std::string& a : first) {
        for (const std::string& b : second)
            texts.push_back(a + b);
    }
    if (!keepsSmall(texts))
        return std::nullopt;
    return texts;
}

std::optional<Texts> groupTexts(const ExpressionTree& tree, const Group& group);

// The texts a factor matches: a character, a small class, a group of such, repeated by "?" or a
// bounded count; nothing for anything else (anchors, lookaheads, back-references, "*", "+").
std::optional<Texts> factorTexts(const ExpressionTree& tree, const Factor& factor)
{
    std::optional<Texts> texts;
    switch (factor.kind) {
    case FactorKind::character:
        if (factor.character <= 0xFF)
            texts = Texts{std::string(1, static_cast<char>(factor.character))};
        break;
    case FactorKind::characterClass:
        if (factor.facts.closed && !factor.facts.unsure && factor.set.count() <= maxMatchTexts) {
            texts.emplace();
            for (std::size_t c = 0; c < 256; ++c) {
                if (factor.set[c])
                    texts->push_back(std::string(1, static_cast<char>(c)));
            }
        }
        break;
    case FactorKind::group: {
        const Group& group = tree.groups[factor.number];
        if (group.closed && (group.kind == GroupKind::capturing || group.kind == GroupKind::nonCapturing))
            texts = groupTexts(tree, group);
        break;
    }
    default:
        break;
    }
    if (!texts || factor.repeats.empty())
        return texts;
    const Repeat& repeat = factor.repeats[0];
    if (factor.repeats.size() > 1 || !repeat.valid || !repeat.leastWritten || repeat.most <= 0)
        return std::nullopt;
    // Each count from the least to the most: the texts of that many copies in a row.
    Texts all;
    Texts copies{std::string()};
    for (int count = 1; count <= repeat.most; ++count) {
        if (count - 1 >= repeat.least)
            all.insert(all.end(), copies.begin(), copies.end());
        const auto more = concatenated(copies, *texts);
        if (!more)
            return std::nullopt;
        copies = *more;
    }
    all.insert(all.end(), copies.begin(), copies.end());
    if (!keepsSmall(all))
        return std::nullopt;
    return all;
}

std::optional<Texts> groupTexts(const ExpressionTree& tree, const Group& group)
{
    Texts all;
    for (const Alternative& alternative : group.alternatives) {
        Texts texts{std::string()};
        for (const Factor& factor : alternative) {
            const auto factorMatches = factorTexts(tree, factor);
            if (!factorMatches)
                return std::nullopt;
            const auto more = concatenated(texts, *factorMatches);
            if (!more)
                return std::nullopt;
            texts = *more;
        }
        all.insert(all.end(), texts.begin(), texts.end());
        if (!keepsSmall(all))
            return std::nullopt;
    }
    return all;
}

} // namespace

std::vector<std::string> matchTexts(const ExpressionTree& tree)
{
    if (!re2Pattern(tree, Translation::exact))
        return {};
    auto texts = groupTexts(tree, tree.groups[0]);
    if (!texts)
        return {};
    std::sort(texts->begin(), texts->end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    texts->erase(std::unique(texts->begin(), texts->end()), texts->end());
    if (texts->empty() || texts->back().empty())
        return {};
    return std::move(*texts);
}

std::vector<std::string> matchTexts(const QString& pattern)
{
    return matchTexts(readExpression(pattern));
}

namespace {

// True for ".*", and for a group of nothing but ".*".
bool isAnyRun(const ExpressionTree& tree, const Factor& factor)
{
    if (factor.kind == FactorKind::anyCharacter)
        return factor.repeats.size() == 1 && factor.repeats[0].valid && factor.repeats[0].sign == '*';
    if (factor.kind != FactorKind::group || !factor.repeats.empty())
        return false;
    const Group& group = tree.groups[factor.number];
    return (group.kind == GroupKind::capturing || group.kind == GroupKind::nonCapturing) && group.closed &&
           group.alternatives.size() == 1 && group.alternatives[0].size() == 1 &&
           group.alternatives[0][0].kind == FactorKind::anyCharacter && isAnyRun(tree, group.alternatives[0][0]);
}

} // namespace

namespace {

// A factor as a part of a sequence: a character, ".", a class or a class escape, with at most one
// quantifier, alone or alone in a group of its own that is not repeated.
std::optional<SequencePart> sequencePart(const ExpressionTree& tree, const Factor& factor, std::size_t group)
{
    SequencePart part;
    part.group = group;
    switch (factor.kind) {
    case FactorKind::character:
        if (factor.character > 0xFF)
            return std::nullopt;
        part.set.set(factor.character);
        break;
    case FactorKind::anyCharacter:
        part.set = factor.set;
        break;
    case FactorKind::characterClass:
        if (!factor.facts.closed || factor.facts.unsure)
            return std::nullopt;
        part.set = factor.set;
        break;
    case FactorKind::classEscape:
        part.set = latin1Class(factor.character);
        break;
    case FactorKind::group: {
        const Group& inner = tree.groups[factor.number];
        if (group != 0 || !factor.repeats.empty() || !inner.closed || inner.alternatives.size() != 1 ||
            inner.alternatives[0].size() != 1 ||
            (inner.kind != GroupKind::capturing && inner.kind != GroupKind::nonCapturing))
            return std::nullopt;
        return sequencePart(tree, inner.alternatives[0][0], inner.number);
    }
    default:
        return std::nullopt;
    }
    if (factor.repeats.size() > 1)
        return std::nullopt;
    if (!factor.repeats.empty()) {
        const Repeat& repeat = factor.repeats[0];
        if (!repeat.valid || !repeat.leastWritten || repeat.most == 0)
            return std::nullopt;
        part.least = repeat.least;
        part.most = repeat.most;
    }
    return part;
}

} // namespace

namespace {

// The parts of a factor, appended to `parts`: one part of its own; for a group of few short
// texts (see matchTexts), not repeated, a part of those texts; for a group repeated by "?" that
// holds a sequence of parts, a block of them that is taken whole or left out. False for any
// other factor.
bool appendParts(const ExpressionTree& tree, const Factor& factor, std::vector<SequencePart>& parts)
{
    if (const auto part = sequencePart(tree, factor, 0)) {
        parts.push_back(*part);
        return true;
    }
    if (factor.kind != FactorKind::group)
        return false;
    const Group& group = tree.groups[factor.number];
    if (!group.closed || (group.kind != GroupKind::capturing && group.kind != GroupKind::nonCapturing))
        return false;
    if (factor.repeats.empty()) {
        auto texts = groupTexts(tree, group);
        if (!texts || texts->empty())
            return false;
        std::sort(texts->begin(), texts->end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        texts->erase(std::unique(texts->begin(), texts->end()), texts->end());
        if (texts->back().empty())
            return false;
        SequencePart part;
        part.group = group.number;
        part.texts = std::move(*texts);
        for (const std::string& text : part.texts)
            part.set.set(static_cast<unsigned char>(text[0]));
        parts.push_back(std::move(part));
        return true;
    }
    const Repeat& repeat = factor.repeats[0];
    if (factor.repeats.size() != 1 || repeat.sign != '?' || group.alternatives.size() != 1 ||
        group.alternatives[0].empty())
        return false;
    const std::size_t first = parts.size();
    for (const Factor& inner : group.alternatives[0]) {
        const auto part = sequencePart(tree, inner, 0);
        if (!part)
            return false;
        parts.push_back(*part);
    }
    if (parts[first].least == 0)
        return false;
    parts[first].blockEnd = parts.size();
    return true;
}

// Whether `part` ends the parts that may follow the one before it: always there, where that one
// is taken (outside a block, or inside the block of `from`).
bool endsFollowers(const std::vector<SequencePart>& parts, std::size_t from, std::size_t part)
{
    if (parts[part].least == 0)
        return false;
    std::size_t block = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].blockEnd != 0 && part >= i && part < parts[i].blockEnd)
            block = i;
    }
    if (block == parts.size())
        return true;
    return from >= block && from < parts[block].blockEnd && part != block;
}

// The bytes that may come right after part `i` has taken its characters: those that begin the
// parts that may follow it, up to the first that is always there.
CharSet followers(const std::vector<SequencePart>& parts, std::size_t i)
{
    CharSet set;
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
        set |= parts[j].set;
        // A later block begins with its first part, or is left out.
        if (parts[j].blockEnd != 0) {
            j = parts[j].blockEnd - 1;
            continue;
        }
        if (endsFollowers(parts, i, j))
            break;
    }
    return set;
}

} // namespace

std::vector<SequencePart> sequenceParts(const ExpressionTree& tree, bool* anchored)
{
    const std::vector<Alternative>& top = tree.groups[0].alternatives;
    if (top.size() != 1 || top[0].empty() || !re2Pattern(tree, Translation::exact))
        return {};
    // A "^" first matches where the text begins, and only there.
    const Factor& first = top[0].front();
    const bool caret = first.kind == FactorKind::start && first.repeats.empty();
    if (caret && anchored == nullptr)
        return {};
    std::vector<SequencePart> parts;
    for (std::size_t i = caret ? 1 : 0; i < top[0].size(); ++i) {
        if (!appendParts(tree, top[0][i], parts) || parts.size() > maxSequenceParts)
            return {};
    }
    if (parts.empty())
        return {};
    // The first part is always there, so a match is never empty. A part that may take more or
    // fewer characters shares none with the parts that may follow it, nor does a block that may be
    // left out; of a part of texts, where one text begins another, the character after the shorter
    // is none that may follow it.
    if (parts[0].least == 0 || parts[0].blockEnd != 0)
        return {};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const SequencePart& part = parts[i];
        if (part.blockEnd != 0) {
            // Left out, the block would leave its first character to what follows it, which
            // must take it: so where the block can begin, it is taken, and a match of it that
            // fails is no match at all.
            CharSet after;
            bool ended = false;
            for (std::size_t j = part.blockEnd; j < parts.size() && !ended; ++j) {
                after |= parts[j].set;
                if (parts[j].blockEnd != 0)
                    j = parts[j].blockEnd - 1;
                else
                    ended = endsFollowers(parts, i, j);
            }
            if (!ended || (part.set & after).any())
                return {};
        }
        const CharSet next = followers(parts, i);
        if (part.least != part.most && (part.set & next).any())
            return {};
        for (std::size_t a = 0; a < part.texts.size(); ++a) {
            for (std::size_t b = 0; b < part.texts.size(); ++b) {
                const std::string& longer = part.texts[a];
                const std::string& shorter = part.texts[b];
                if (longer.size() > shorter.size() && longer.compare(0, shorter.size(), shorter) == 0 &&
                    next[static_cast<unsigned char>(longer[shorter.size()])])
                    return {};
            }
        }
    }
    if (anchored != nullptr)
        *anchored = caret;
    return parts;
}

bool matchSequence(const std::vector<SequencePart>& parts, std::string_view bytes, std::size_t at,
                   std::size_t* ends)
{
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const SequencePart& part = parts[i];
        if (part.blockEnd != 0 && (at >= bytes.size() || !part.set[static_cast<unsigned char>(bytes[at])])) {
            // A block left out: its parts take nothing.
            for (; i < part.blockEnd; ++i)
                ends[i] = at;
            --i;
            continue;
        }
        if (!part.texts.empty()) {
            const std::string_view rest = bytes.substr(at);
            // Most texts differ from the bytes in their first or last byte.
            const auto text = std::find_if(part.texts.begin(), part.texts.end(), [&](const std::string& t) {
                return rest.size() >= t.size() && rest[0] == t[0] && rest[t.size() - 1] == t.back() &&
                       std::memcmp(rest.data(), t.data(), t.size()) == 0;
            });
            if (text == part.texts.end())
                return false;
            at += text->size();
            ends[i] = at;
            continue;
        }
        const std::size_t most = part.most < 0 ? bytes.size() - at : static_cast<std::size_t>(part.most);
        std::size_t taken = 0;
        while (taken < most && at + taken < bytes.size() && part.set[static_cast<unsigned char>(bytes[at + taken])])
            ++taken;
        if (taken < static_cast<std::size_t>(part.least))
            return false;
        at += taken;
        ends[i] = at;
    }
    return true;
}

QString requiredRun(const ExpressionTree& tree)
{
    const std::vector<Alternative>& top = tree.groups[0].alternatives;
    if (top.size() != 1 || !re2Pattern(tree, Translation::exact))
        return QString();
    QString best;
    QString run;
    const auto endRun = [&](const QString& next) {
        if (run.size() > best.size())
            best = run;
        run = next;
    };
    for (const Factor& factor : top[0]) {
        if (factor.kind != FactorKind::character) {
            endRun(QString());
            continue;
        }
        const QChar c(factor.character);
        if (factor.repeats.empty()) {
            run += c;
            continue;
        }
        // "x{n,m}" is n of x, then more: n of x end the run before it and begin the one after.
        const Repeat& repeat = factor.repeats[0];
        const int least = factor.repeats.size() == 1 && repeat.valid ? std::min(repeat.least, maxCount) : 0;
        run += QString(least, c);
        endRun(QString(least, c));
    }
    endRun(QString());
    return best;
}

std::optional<std::string> wholeTextPrefix(const ExpressionTree& tree)
{
    const std::vector<Alternative>& top = tree.groups[0].alternatives;
    if (top.size() != 1 || top[0].size() < 3 || !re2Pattern(tree, Translation::exact))
        return std::nullopt;
    const Alternative& factors = top[0];
    const Factor& first = factors.front();
    const Factor& last = factors.back();
    if (first.kind != FactorKind::start || !first.repeats.empty() || last.kind != FactorKind::end ||
        !last.repeats.empty() || !isAnyRun(tree, factors[factors.size() - 2]))
        return std::nullopt;
    std::string prefix;
    for (std::size_t i = 1; i + 2 < factors.size(); ++i) {
        const Factor& factor = factors[i];
        if (factor.kind != FactorKind::character || !factor.repeats.empty() || factor.character > 0xFF)
            return std::nullopt;
        prefix += static_cast<char>(factor.character);
    }
    return prefix;
}

std::optional<LeadingRefusal> leadingRefusal(const ExpressionTree& tree)
{
    const std::vector<Alternative>& top = tree.groups[0].alternatives;
    if (top.size() != 1)
        return std::nullopt;
    const Alternative& factors = top[0];
    std::size_t i = 0;
    if (i < factors.size() && factors[i].kind == FactorKind::start && factors[i].repeats.empty())
        ++i;
    const std::size_t prefix = i;
    while (i < factors.size() && factors[i].kind == FactorKind::character && factors[i].repeats.empty())
        ++i;
    if (i == factors.size() || factors[i].kind != FactorKind::group || !factors[i].repeats.empty())
        return std::nullopt;
    const Group& lookahead = tree.groups[factors[i].number];
    if (lookahead.kind != GroupKind::negativeLookahead || !lookahead.closed || lookahead.alternatives.size() != 1 ||
        lookahead.alternatives[0].empty())
        return std::nullopt;
    LeadingRefusal refusal;
    for (const Factor& factor : lookahead.alternatives[0]) {
        if (factor.kind != FactorKind::character || !factor.repeats.empty())
            return std::nullopt;
        refusal.text.append(QChar(factor.character));
    }
    refusal.offset = i - prefix;
    // The lookahead's group stays among the groups, where nothing reaches it; it holds no
    // capturing group, so the others keep their numbers.
    refusal.rest = tree;
    Alternative& rest = refusal.rest.groups[0].alternatives[0];
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    return refusal;
}

std::optional<QString> literalPattern(const ExpressionTree& tree)
{
    Reading r(tree, Translation::exact);
    if (!readPattern(r) || !r.literal)
        return std::nullopt;
    return r.literalText;
}

std::optional<QString> literalPattern(const QString& pattern)
{
    return literalPattern(readExpression(pattern));
}

std::shared_ptr<const re2::RE2> compileRe2(const std::string& pattern)
{
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_longest_match(true);
    options.set_dot_nl(true);
    options.set_never_capture(true);
    options.set_case_sensitive(true);
    // Every failure is the tool's own message on standard output; a refused pattern stays
    // with QRegExp.
    options.set_log_errors(false);
    auto expression = std::make_shared<const re2::RE2>(pattern, options);
    if (!expression->ok())
        return nullptr;
    return expression;
}

std::shared_ptr<const re2::RE2> copyRe2(const re2::RE2& expression)
{
    return std::make_shared<const re2::RE2>(expression.pattern(), expression.options());
}

bool findRe2(const re2::RE2& expression, std::string_view bytes, TextIndex from, TextIndex& index,
             TextIndex& length)
{
    const re2::StringPiece text(bytes.data(), bytes.size());
    re2::StringPiece match;
    if (!expression.Match(text, static_cast<std::size_t>(from), bytes.size(), re2::RE2::UNANCHORED,
                          &match, 1))
        return false;
    index = static_cast<TextIndex>(match.data() - bytes.data());
    length = static_cast<TextIndex>(match.size());
    return true;
}

bool matchRe2At(const re2::RE2& expression, std::string_view bytes, TextIndex at, TextIndex& length)
{
    const re2::StringPiece text(bytes.data(), bytes.size());
    re2::StringPiece match;
    if (!expression.Match(text, static_cast<std::size_t>(at), bytes.size(), re2::RE2::ANCHOR_START,
                          &match, 1))
        return false;
    length = static_cast<TextIndex>(match.size());
    return true;
}

bool matchesRe2(const re2::RE2& expression, std::string_view bytes)
{
    return expression.Match(re2::StringPiece(bytes.data(), bytes.size()), 0, bytes.size(),
                            re2::RE2::UNANCHORED, nullptr, 0);
}

namespace {

// For each UTF-16 unit, the Latin-1 character that stands for it in search bytes: itself up to
// U+00FF, beyond that the first character from U+0080 on that is in \d, \s and \w exactly when
// the unit is, or 0 when there is none (for the decimal digits beyond ASCII).
using SearchTable = std::array<unsigned char, 0x10000>;

// Which of \d, \s and \w a character is in, one bit each.
unsigned classesOf(char16_t code)
{
    return unsigned(isDigitCharacter(code)) | unsigned(isSpaceCharacter(code)) << 1 |
           unsigned(isWordCharacter(code)) << 2;
}

SearchTable buildSearchTable()
{
    std::array<unsigned char, 8> standIns{};
    for (char16_t c = 0xFF; c >= 0x80; --c)
        standIns[classesOf(c)] = static_cast<unsigned char>(c);
    SearchTable table{};
    for (char16_t c = 0; c < 0x100; ++c)
        table[c] = static_cast<unsigned char>(c);
    for (std::uint32_t unit = 0x100; unit < 0x10000; ++unit)
        table[unit] = standIns[classesOf(static_cast<char16_t>(unit))];
    return table;
}

} // namespace

bool appendSearchBytes(std::string& bytes, QStringView text)
{
    static const SearchTable table = buildSearchTable();
    const std::size_t start = bytes.size();
    const auto size = static_cast<std::size_t>(text.size());
    bytes.resize(start + size);
    auto* const out = reinterpret_cast<unsigned char*>(bytes.data() + start);
    const char16_t* const in = text.utf16();
    // Blocks of sixteen units where all are Latin-1 are narrowed at once; vector instructions do
    // it on x86-64, elsewhere the compiler may, from buffers of their own that nothing else can
    // point into.
    constexpr std::size_t block = 16;
    std::size_t i = 0;
    for (; i + block <= size; i += block) {
#if defined(__SSE2__)
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + block / 2));
        const __m128i beyond = _mm_and_si128(_mm_or_si128(first, second), _mm_set1_epi16(~0xFF));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, second));
            continue;
        }
#else
        char16_t units[block];
        std::memcpy(units, in + i, sizeof units);
        char16_t any = 0;
        for (std::size_t j = 0; j < block; ++j)
            any |= units[j];
        if (any < 0x100) {
            unsigned char narrowed[block];
            for (std::size_t j = 0; j < block; ++j)
                narrowed[j] = static_cast<unsigned char>(units[j]);
            std::memcpy(out + i, narrowed, block);
            continue;
        }
#endif
        for (std::size_t j = 0; j < block; ++j)
            out[i + j] = table[in[i + j]];
    }
    for (; i < size; ++i)
        out[i] = table[in[i]];
    // A byte 0 stands for NUL, or for a unit without a stand-in.
    for (const void* zero = std::memchr(out, 0, size); zero != nullptr;) {
        const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - out);
        if (in[at] != 0)
            return false;
        zero = std::memchr(out + at + 1, 0, size - at - 1);
    }
    return true;
}

bool searchesSearchBytes(const QString& pattern)
{
    return std::all_of(pattern.begin(), pattern.end(), [](QChar c) { return c.unicode() < 0x80; });
}
