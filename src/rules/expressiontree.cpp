/*
 * Turns a regular expression into an ExpressionTree in one pass from left to right, without
 * recursion: a stack of open groups tells where the next factor goes, and groups are linked by
 * index into one flat list. The main loop takes one part at a time, hands classes and escapes to
 * their own readers, then collects the quantifiers that follow. These readers move one shared
 * position, so each has to leave it just past what it consumed. Malformed input ends up as flags
 * or stray factors. The character tests judge by Unicode category, and the sets built from them
 * feed the class reader.
 */
#include "rules/expressiontree.h"

#include <QChar>

#include <algorithm>

namespace {

// The largest count of a repetition that RE2 allows; QRegExp allows 1024.
constexpr int maxRepetition = 1000;

// ASCII only on purpose: an escaped letter beyond ASCII, such as "\é", is not caught here and
// stays a plain character.
bool isAsciiLetterOrDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isClassLetter(char16_t c)
{
    return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
}

// The pattern's characters: a text's, or bytes as Latin-1 characters.
char16_t characterAt(QStringView pattern, std::size_t at)
{
    return pattern[static_cast<qsizetype>(at)].unicode();
}

char16_t characterAt(std::string_view pattern, std::size_t at)
{
    return static_cast<unsigned char>(pattern[at]);
}

// The state of one reading, shared by the functions below. `open` is never empty, since its first
// entry, the whole pattern, is never popped; alternative() relies on that.
template <typename View>
struct Reader {
    View pattern;
    std::size_t at = 0;
    ExpressionTree tree;
    // The groups open, innermost last, the whole pattern first.
    std::vector<std::size_t> open{0};

    ReadLimits limits;

    std::size_t size() const { return static_cast<std::size_t>(pattern.size()); }
    bool atEnd() const { return at >= size(); }
    // Tested between parts and between quantifiers, not inside a class or an escape, so a part
    // that begins within the limit is read to its end even if that lies past it. `tree.nesting` is
    // the deepest level reached and never falls, so once it passes the limit reading stops for
    // good.
    bool mayRead() const { return at <= limits.length && tree.nesting <= limits.nesting; }
    char16_t peek() const { return characterAt(pattern, at); }
    // The reference is good only until a group or a factor is added, because either can move the
    // vectors it points into.
    Alternative& alternative() { return tree.groups[open.back()].alternatives.back(); }
};

// A class from after its "[": the first member may be "]", "-" makes a range only between two
// characters, and an escape takes the character after it.
template <typename View>
void readClass(Reader<View>& r, Factor& factor)
{
    CharSet set;
    ClassFacts& facts = factor.facts;
    if (!r.atEnd() && r.peek() == '^') {
        facts.negated = true;
        ++r.at;
    }
    // A character is held back in `pending` until the next one shows whether it begins a range. In
    // "[a-c]", "a" waits, "-" sets rangePending, and "c" then fills a to c. When rangePending is
    // set, charPending is set too.
    bool charPending = false;
    bool rangePending = false;
    char16_t pending = 0;
    // The test comes last so that the first member is read even when it is "]": "[]a]" holds "]"
    // and "a".
    do {
        if (r.atEnd()) {
            // Returning here leaves factor.set empty, so a walker has to look at `closed` before
            // it uses the set.
            facts.closed = false;
            return;
        }
        const char16_t c = r.peek();
        if (c == '-' && charPending && !rangePending) {
            rangePending = true;
            ++r.at;
            // This goes on to the loop's test, so in "[a-]" the "]" ends the class with the range
            // still pending.
            continue;
        }
        if (charPending && !rangePending) {
            set.set(pending);
            charPending = false;
        }
        // A member, or -1 for a class escape.
        int member = c;
        ++r.at;
        if (c >= 0x80)
            facts.beyondAscii = true;
        if (c == '\\') {
            if (r.atEnd()) {
                facts.closed = false;
                return;
            }
            const char16_t escaped = r.peek();
            ++r.at;
            if (escaped >= 0x80)
                facts.beyondAscii = true;
            if (escaped == 's' || escaped == 'S' || escaped == 'w' || escaped == 'W' || escaped == 'D')
                facts.classEscapes += static_cast<char>(escaped);
            if (isClassLetter(escaped)) {
                member = -1;
                set |= latin1Class(escaped);
            } else if (escaped == 't') {
                member = '\t';
            } else if (escaped == 'n') {
                member = '\n';
            } else if (escaped == 'r') {
                member = '\r';
            } else if (isAsciiLetterOrDigit(escaped)) {
                // Just the letter or digit itself becomes a member and what follows is read as
                // further members: "[\x41]" gives "x", "4" and "1", flagged as unsure.
                facts.unsure = true;
                member = escaped;
            } else {
                member = escaped;
            }
        }
        if (member == -1) {
            // As in QRegExp, a "-" before a class is a member, not a range.
            if (rangePending) {
                // "[a-\d]" therefore holds "a", "-" and the digits.
                set.set('-');
                set.set(pending);
                charPending = false;
                rangePending = false;
            }
        } else if (member > 0xFF) {
            // The set has no bit for such a character, so it is left out, together with the start
            // of a range that it would have ended; `unsure` tells that the set is incomplete.
            facts.unsure = true;
            charPending = false;
            rangePending = false;
        } else if (rangePending) {
            if (pending > member)
                facts.unsure = true;
            // A range running backwards, as "[z-a]", adds nothing here. The counter is an int, so
            // it can pass 0xFF and end the loop.
            for (int m = pending; m <= member; ++m)
                set.set(static_cast<std::size_t>(m));
            charPending = false;
            rangePending = false;
        } else {
            pending = static_cast<char16_t>(member);
            charPending = true;
        }
    } while (!r.atEnd() && r.peek() != ']');
    if (r.atEnd()) {
        facts.closed = false;
        return;
    }
    ++r.at;
    // What was still held back when "]" came: for "[a-]" both the "-" and the "a".
    if (rangePending)
        set.set('-');
    if (charPending)
        set.set(pending);
    // Flipped last, once the members are complete. The complement covers Latin-1 alone; for
    // characters beyond it a walker has `negated`.
    if (facts.negated)
        set.flip();
    factor.set = set;
}

// An escape from after its backslash.
template <typename View>
void readEscape(Reader<View>& r, Factor& factor)
{
    if (r.atEnd()) {
        // `character` is still the backslash that the main loop stored.
        factor.kind = FactorKind::otherEscape;
        return;
    }
    const char16_t c = r.peek();
    factor.character = c;
    if (c >= '1' && c <= '9') {
        // QRegExp reads every digit that follows, into 16 bits: "\65537" is "\1".
        factor.kind = FactorKind::backReference;
        std::size_t number = 0;
        while (!r.atEnd() && r.peek() >= '0' && r.peek() <= '9') {
            // Masking at each digit gives the same result as masking the whole number, and cannot
            // overflow: "65537" goes 6, 65, 655, 6553, then 65537 & 0xFFFF = 1.
            number = (number * 10 + (r.peek() - '0')) & 0xFFFF;
            ++r.at;
        }
        factor.number = number;
        return;
    }
    ++r.at;
    if (c == 'b' || c == 'B') {
        factor.kind = c == 'b' ? FactorKind::wordBoundary : FactorKind::notWordBoundary;
    } else if (isClassLetter(c)) {
        factor.kind = FactorKind::classEscape;
    } else if (c == 't' || c == 'n' || c == 'r') {
        // The kind stays `character`, so "\t" looks to a walker just like a tab written out.
        factor.character = c == 't' ? '\t' : c == 'n' ? '\n' : '\r';
    } else if (isAsciiLetterOrDigit(c)) {
        // "\x" takes up to four hexadecimal digits and "\0" up to three octal ones.
        factor.kind = FactorKind::otherEscape;
        const bool hex = c == 'x';
        // The digits are skipped, not decoded, so that they don't become factors of their own:
        // "\x41b" is one otherEscape followed by "b".
        for (int digits = 0; (c == 'x' || c == '0') && digits < (hex ? 4 : 3) && !r.atEnd(); ++digits) {
            const char16_t d = r.peek();
            const bool ok = hex ? (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')
                                : d >= '0' && d <= '7';
            if (!ok)
                break;
            ++r.at;
        }
    }
}

// A count of a repetition, as QRegExp's getRep reads it: every digit, the value held at 1024,
// which QRegExp never passes; -1 when there are no digits. RE2 takes no count past 1000.
template <typename View>
int readCount(Reader<View>& r, Repeat& repeat)
{
    if (r.atEnd() || r.peek() < '0' || r.peek() > '9')
        return -1;
    int count = 0;
    while (!r.atEnd() && r.peek() >= '0' && r.peek() <= '9') {
        // Holding the value at each step keeps a long run of digits from overflowing: "99999" goes
        // 9, 99, 999, 1024, 1024.
        count = std::min(count * 10 + (r.peek() - '0'), 1024);
        ++r.at;
    }
    if (count > maxRepetition)
        repeat.valid = false;
    return count;
}

// The quantifiers after a factor.
template <typename View>
void readRepeats(Reader<View>& r, Factor& factor)
{
    // Takes several quantifiers in a row, so "a*?" gives "a" two repeats, in the order written.
    while (!r.atEnd() && r.mayRead()) {
        const char16_t c = r.peek();
        Repeat repeat;
        repeat.sign = c;
        repeat.begin = r.at;
        if (c == '*' || c == '+' || c == '?') {
            ++r.at;
            repeat.least = c == '+' ? 1 : 0;
            repeat.most = c == '?' ? 1 : -1;
        } else if (c == '{') {
            ++r.at;
            const int least = readCount(r, repeat);
            int most = least;
            bool unbounded = false;
            if (!r.atEnd() && r.peek() == ',') {
                ++r.at;
                most = readCount(r, repeat);
                unbounded = most == -1;
            }
            repeat.leastWritten = least >= 0;
            repeat.least = std::max(least, 0);
            repeat.most = unbounded ? -1 : std::max(most, 0);
            // "{3}" passes with 3 and 3, "{2,}" as unbounded, and "{,5}" as 0 to 5 with
            // leastWritten false. "{5,2}" fails as most is below least, and "{}" because it has no
            // count at all.
            if (r.atEnd() || r.peek() != '}' || (!unbounded && (most < least || most < 0)))
                repeat.valid = false;
            // QRegExp takes the character after the counts for "}", whatever it is.
            r.at = std::min(r.at + 1, r.size());
        } else {
            return;
        }
        repeat.end = r.at;
        factor.repeats.push_back(repeat);
    }
}

template <typename View>
ExpressionTree readTree(View pattern, ReadLimits limits)
{
    Reader<View> r;
    r.pattern = pattern;
    r.limits = limits;
    r.tree.groups.emplace_back();
    r.tree.groups[0].kind = GroupKind::nonCapturing;
    while (!r.atEnd() && r.mayRead()) {
        Factor factor;
        factor.begin = r.at;
        const char16_t c = r.peek();
        ++r.at;
        factor.character = c;
        switch (c) {
        case '(': {
            Group group;
            if (!r.atEnd() && r.peek() == '?') {
                ++r.at;
                // For a pattern that ends in "(?", the kind is 0 and so unknown; the step after it
                // runs past the end, which the std::min below takes back.
                const char16_t kind = r.atEnd() ? 0 : r.peek();
                ++r.at;
                group.kind = kind == ':'   ? GroupKind::nonCapturing
                             : kind == '=' ? GroupKind::lookahead
                             : kind == '!' ? GroupKind::negativeLookahead
                                           : GroupKind::unknown;
                r.at = std::min(r.at, r.size());
            } else {
                // Numbered when it opens, so in "((a)b)" the outer group is 1 and the inner one 2,
                // as back-references count them.
                group.number = ++r.tree.capturingGroups;
            }
            // Set again only by the matching ")"; a group still open when reading stops keeps
            // false, and its factor ends just after its opening sign.
            group.closed = false;
            factor.kind = FactorKind::group;
            // The index that the group gets when it is pushed below. The factor has to be added
            // before the group is opened, or alternative() would put it inside its own group.
            factor.number = r.tree.groups.size();
            factor.end = r.at;
            r.alternative().push_back(factor);
            r.tree.groups.push_back(std::move(group));
            r.open.push_back(factor.number);
            r.tree.nesting = std::max(r.tree.nesting, static_cast<int>(r.open.size()) - 1);
            continue;
        }
        case ')':
            if (r.open.size() > 1) {
                r.tree.groups[r.open.back()].closed = true;
                r.open.pop_back();
                // While a group is open, parts go into it or deeper, so the last factor of the
                // enclosing alternative is still the one that stands for this group.
                Factor& group = r.alternative().back();
                group.end = r.at;
                readRepeats(r, group);
                continue;
            }
            factor.kind = FactorKind::stray;
            break;
        case '|':
            r.tree.groups[r.open.back()].alternatives.emplace_back();
            r.tree.groups[r.open.back()].bars.push_back(factor.begin);
            // Skips the quantifiers, so in "a|*" the "*" starts the new alternative as a stray
            // part and doesn't repeat the bar.
            continue;
        case '[':
            factor.kind = FactorKind::characterClass;
            readClass(r, factor);
            break;
        case '.':
            factor.kind = FactorKind::anyCharacter;
            // All 256 values, the line feed included.
            factor.set.set();
            break;
        case '^':
            factor.kind = FactorKind::start;
            break;
        case '$':
            factor.kind = FactorKind::end;
            break;
        case '\\':
            readEscape(r, factor);
            break;
        case ']':
        case '}':
            factor.kind = FactorKind::stray;
            break;
        case '*':
        case '+':
        case '?':
        case '{':
            // A quantifier with nothing before it: an empty stray part that it repeats.
            factor.kind = FactorKind::stray;
            // Stepping back lets readRepeats take the sign as a quantifier. The loop still moves
            // on, since readRepeats tests the same limits at the same position and so takes at
            // least that sign.
            r.at = factor.begin;
            break;
        default:
            break;
        }
        factor.end = r.at;
        r.alternative().push_back(std::move(factor));
        readRepeats(r, r.alternative().back());
    }
    // A member of a local variable is not moved by itself on return; without std::move the tree
    // would be copied.
    return std::move(r.tree);
}

} // namespace

ExpressionTree readExpression(QStringView pattern, ReadLimits limits)
{
    return readTree(pattern, limits);
}

ExpressionTree readExpression(std::string_view pattern, ReadLimits limits)
{
    return readTree(pattern, limits);
}

bool isDigitCharacter(char16_t code)
{
    // Narrower than the word test: "²" is Number_Other, so it is in \w but not in \d.
    return QChar(code).category() == QChar::Number_DecimalDigit;
}

bool isSpaceCharacter(char16_t code)
{
    const QChar::Category category = QChar(code).category();
    // The control characters have no separator category, so tab to carriage return and U+0085 are
    // named by code; the no-break space U+00A0 comes in as Separator_Space.
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph || (code >= 0x09 && code <= 0x0D) || code == 0x85;
}

bool isWordCharacter(char16_t code)
{
    switch (QChar(code).category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        // "_" is punctuation by category and needs its own test.
        return code == '_';
    }
}

// The sets are built on the first call and live as long as the program, so the reference may be
// kept. A letter other than the first five cases gets the set of \W, so callers test with
// isClassLetter first.
const CharSet& latin1Class(char16_t letter)
{
    static const auto build = [](bool (*member)(char16_t)) {
        CharSet set;
        for (char16_t c = 0; c < 256; ++c)
            set.set(c, member(c));
        return set;
    };
    static const CharSet digits = build(isDigitCharacter);
    static const CharSet spaces = build(isSpaceCharacter);
    static const CharSet word = build(isWordCharacter);
    static const CharSet notDigits = ~digits;
    static const CharSet notSpaces = ~spaces;
    static const CharSet notWord = ~word;
    switch (letter) {
    case 'd':
        return digits;
    case 'D':
        return notDigits;
    case 's':
        return spaces;
    case 'S':
        return notSpaces;
    case 'w':
        return word;
    default:
        return notWord;
    }
}
