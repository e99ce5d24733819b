#include "rules/applyrules.h"

#include "rules/findbytes.h"
#include "rules/re2search.h"
#include "rules/rulefile.h"
#include "rules/text.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Appends what follows `copied` in `text` to `rewritten`, which then takes the place of `text`.
void finishRewriting(QString& text, QString& rewritten, TextIndex copied)
{
    requireTextLength(static_cast<std::int64_t>(rewritten.size()) + (text.size() - copied));
    rewritten.append(text.constData() + copied, text.size() - copied);
    text.swap(rewritten);
}

// The bytes of a text kept in step with it as a rule rewrites it: the text's bytes before, the
// replacement's, and those of the result, built alongside it. Bytes are made of each character
// alone, so the bytes of the parts are the bytes of the whole.
struct BytesInStep {
    std::string_view before;
    const std::string& replacement;
    std::string& after;
};

// A back-reference is a backslash and one digit from 1 to 9 that names one of the `groups`
// groups of the expression.
int backReferenceAt(const QString& replacement, int i, int groups)
{
    if (replacement[i] != QLatin1Char('\\') || i + 1 >= replacement.size())
        return 0;
    const int group = replacement[i + 1].digitValue();
    return group >= 1 && group <= 9 && group <= groups ? group : 0;
}

// The replacement cut at the back-references to the `groups` groups of an expression.
std::vector<ReplacementPiece> replacementPieces(const QString& replacement, int groups)
{
    std::vector<ReplacementPiece> pieces;
    int literal = 0;
    for (int i = 0; i < replacement.size(); ++i) {
        const int group = backReferenceAt(replacement, i, groups);
        if (group == 0)
            continue;
        if (i > literal)
            pieces.push_back({0, literal, i - literal});
        pieces.push_back({group, 0, 0});
        literal = i + 2;
        ++i;
    }
    if (!pieces.empty() && literal < replacement.size())
        pieces.push_back({0, literal, static_cast<int>(replacement.size() - literal)});
    return pieces;
}

// The length of the replacement with its back-references expanded, for a match whose groups are
// `captured`.
std::int64_t expandedLength(const std::vector<ReplacementPiece>& pieces, const QStringList& captured)
{
    std::int64_t length = 0;
    for (const ReplacementPiece& piece : pieces)
        length += piece.group != 0 ? captured[piece.group].size() : piece.length;
    return length;
}

void appendExpanded(QString& text, const PreparedRule& rule, const QStringList& captured)
{
    for (const ReplacementPiece& piece : rule.pieces) {
        if (piece.group != 0)
            text.append(captured[piece.group]);
        else
            text.append(rule.replacement.constData() + piece.start, piece.length);
    }
}

// QString::replace finds up to this many matches in the text as it stands, then replaces them
// all, when the replacement has no back-references.
constexpr int batchSize = 2047;

struct Match {
    int index;
    int length;
};

// Replaces each match before searching for the next one, so the search after a match sees the
// replacement just inserted (which matters to "\b"); the way of QString::replace when the
// replacement has back-references.
std::int64_t replaceEachMatch(QString& text, const PreparedRule& rule, QRegExp& rx)
{
    QRegExp::CaretMode caret = QRegExp::CaretAtZero;
    QString inserted;
    std::int64_t replaced = 0;
    int index = 0;
    while (index <= text.size()) {
        index = rx.indexIn(text, index, caret);
        if (index == -1)
            break;
        const int matched = rx.matchedLength();
        const QStringList captured = rx.capturedTexts();
        // The text is searched again after the replacement.
        const std::int64_t size = text.size() - matched + expandedLength(rule.pieces, captured);
        requireTextLength(size);
        requireSearchLength(size);
        inserted.resize(0);
        appendExpanded(inserted, rule, captured);
        text.replace(index, matched, inserted);
        ++replaced;
        index += inserted.size();
        if (matched == 0)
            ++index;
        caret = QRegExp::CaretWontMatch;
    }
    return replaced;
}

// Finds up to 2047 matches in the text as it stands, then replaces them all; the way of
// QString::replace when the replacement is literal. Unlike QString::replace it leaves a text
// without matches untouched instead of copying it.
std::int64_t replaceInBatches(QString& text, QRegExp& rx, const QString& replacement)
{
    std::int64_t replaced = 0;
    std::array<Match, batchSize> matches;
    const int replacementSize = replacement.size();
    QRegExp::CaretMode caret = QRegExp::CaretAtZero;
    int index = 0;
    while (index != -1) {
        int count = 0;
        std::int64_t growth = 0;
        while (count < batchSize) {
            index = rx.indexIn(text, index, caret);
            if (index == -1)
                break;
            const int matched = rx.matchedLength();
            matches[count++] = {index, static_cast<int>(matched)};
            index += matched;
            growth += replacementSize - matched;
            if (matched == 0)
                ++index;
        }
        if (count == 0)
            break;
        requireTextLength(text.size() + growth);
        if (index != -1) {
            // The text is searched again after this batch.
            requireSearchLength(text.size() + growth);
            index += static_cast<int>(growth);
        }
        QString rewritten;
        rewritten.reserve(static_cast<TextIndex>(text.size() + growth));
        int copied = 0;
        for (int i = 0; i < count; ++i) {
            rewritten.append(text.constData() + copied, matches[i].index - copied);
            rewritten.append(replacement);
            copied = matches[i].index + matches[i].length;
        }
        rewritten.append(text.constData() + copied, text.size() - copied);
        text.swap(rewritten);
        replaced += count;
        caret = QRegExp::CaretWontMatch;
    }
    return replaced;
}

// Where `group` lies in the match of `length` at `index`: in a sequence, between the ends of the
// parts around it, which `ends` holds for the match; otherwise where it lies in every match.
GroupSpan spanOf(const PreparedRule& rule, const std::size_t* ends, TextIndex index, TextIndex length, int group)
{
    const auto number = static_cast<std::size_t>(group);
    const std::size_t part = number < rule.sequenceParts.size() ? rule.sequenceParts[number] : 0;
    if (part == 0)
        return rule.spans[number];
    const std::size_t begin = part == 1 ? static_cast<std::size_t>(index) : ends[part - 2];
    return GroupSpan{static_cast<int>(begin - static_cast<std::size_t>(index)),
                     static_cast<int>(static_cast<std::size_t>(index + length) - ends[part - 1])};
}

// The groups of the match of `length` at `index` that the replacement names, from where they
// lie in the match; the others are left empty.
void capturedFromSpans(QStringList& captured, const PreparedRule& rule, const QString& text, std::string_view bytes,
                       int index, int length)
{
    std::array<std::size_t, maxSequenceParts> ends{};
    if (rule.spansFromSequence)
        matchSequence(rule.sequence, bytes, static_cast<std::size_t>(index), ends.data());
    const int groups = static_cast<int>(rule.spans.size());
    while (captured.size() < groups)
        captured.append(QString());
    for (const ReplacementPiece& piece : rule.pieces) {
        if (piece.group == 0)
            continue;
        const GroupSpan span = spanOf(rule, ends.data(), index, length, piece.group);
        captured[piece.group] =
            text.mid(index + span.before, length - span.before - span.after);
    }
}

// The first index at or after `from` where a match of the rule's expression, which is never
// empty, can begin, or -1: where its required bytes stand, or else one of its first bytes.
TextIndex nextStart(const PreparedRule& rule, std::string_view bytes, TextIndex from)
{
    if (!rule.requiredBytes.empty()) {
        const std::size_t at = findBytes(bytes, rule.requiredBytes, static_cast<std::size_t>(from));
        return at == std::string_view::npos ? -1 : static_cast<TextIndex>(at);
    }
    for (auto at = static_cast<std::size_t>(from); at < bytes.size(); ++at) {
        if (rule.start.bytes[static_cast<unsigned char>(bytes[at])])
            return static_cast<TextIndex>(at);
    }
    return -1;
}

// The first place at or after `from` where one of the rule's match texts stands, and there the
// longest, as its index and `length`, or -1: the leftmost longest match that RE2 would find.
TextIndex findMatchText(const PreparedRule& rule, std::string_view bytes, TextIndex from, TextIndex& length)
{
    for (TextIndex at = nextStart(rule, bytes, from); at != -1; at = nextStart(rule, bytes, at + 1)) {
        const std::string_view rest = bytes.substr(static_cast<std::size_t>(at));
        for (const std::string& text : rule.matchTexts) {
            if (rest.size() >= text.size() && std::memcmp(rest.data(), text.data(), text.size()) == 0) {
                length = static_cast<TextIndex>(text.size());
                return at;
            }
        }
    }
    return -1;
}

// The match of `expression`, the rule's RE2, at or after `from` in `bytes`, as its index and
// `length`, or -1. `tries` says whether RE2 may still try anchored where the required bytes
// stand; it is cleared once a try fails.
TextIndex findWithRe2(const PreparedRule& rule, const re2::RE2& expression, std::string_view bytes,
                      TextIndex from, TextIndex& length, bool& tries)
{
    if (rule.wholeTextPrefix) {
        const std::string& prefix = *rule.wholeTextPrefix;
        if (from != 0 || bytes.compare(0, prefix.size(), prefix) != 0)
            return -1;
        length = static_cast<TextIndex>(bytes.size());
        return 0;
    }
    if (!rule.matchTexts.empty())
        return findMatchText(rule, bytes, from, length);
    if (rule.sequenceAnchored) {
        std::array<std::size_t, maxSequenceParts> ends;
        if (from != 0 || !matchSequence(rule.sequence, bytes, 0, ends.data()))
            return -1;
        length = static_cast<TextIndex>(ends[rule.sequence.size() - 1]);
        return 0;
    }
    if (rule.start.emptyAnywhere) {
        // There is a match at every index, the empty one where no longer one begins.
        length = 0;
        if (from < static_cast<TextIndex>(bytes.size()) &&
            rule.start.bytes[static_cast<unsigned char>(bytes[static_cast<std::size_t>(from)])])
            matchRe2At(expression, bytes, from, length);
        return from;
    }
    if (!rule.start.mayBeEmpty) {
        from = nextStart(rule, bytes, from);
        for (; from != -1 && tries; from = nextStart(rule, bytes, from + 1)) {
            if (!rule.sequence.empty()) {
                std::array<std::size_t, maxSequenceParts> ends;
                if (matchSequence(rule.sequence, bytes, static_cast<std::size_t>(from), ends.data())) {
                    length = static_cast<TextIndex>(ends[rule.sequence.size() - 1]) - from;
                    return from;
                }
            } else if (matchRe2At(expression, bytes, from, length)) {
                return from;
            }
            tries = false;
        }
        if (from == -1)
            return -1;
    }
    TextIndex index = -1;
    return findRe2(expression, bytes, from, index, length) ? index : -1;
}

// findWithRe2 for a rule whose pattern may refuse a text right after its beginning: the match
// found where those bytes stand is passed over, with every other match at its index.
TextIndex findUnrefusedWithRe2(const PreparedRule& rule, const re2::RE2& expression, std::string_view bytes,
                               TextIndex from, TextIndex& length, bool& tries)
{
    TextIndex index = findWithRe2(rule, expression, bytes, from, length, tries);
    if (rule.refusedBytes.empty())
        return index;
    const auto refused = [&](TextIndex at) {
        const std::size_t place = static_cast<std::size_t>(at) + rule.refusedAt;
        return place <= bytes.size() && bytes.compare(place, rule.refusedBytes.size(), rule.refusedBytes) == 0;
    };
    while (index != -1 && refused(index))
        index = findWithRe2(rule, expression, bytes, index + 1, length, tries);
    return index;
}

// The next match at or after `from` in `text`, whose bytes are `bytes`, as QRegExp finds it
// with `caret`: its index and `length`, or -1. RE2 searches where `fast`, the rule's, is given
// for the text, with `tries` as findWithRe2 takes it; QRegExp then matches only where RE2 found
// the match, and only when `groups` asks for its captured texts. In the loops of one pass a
// search after the first starts past index 0, where the caret modes agree with RE2's "^".
TextIndex findMatch(const PreparedRule& rule, QRegExp& rx, const re2::RE2* fast, const QString& text,
                    std::string_view bytes, TextIndex from, QRegExp::CaretMode caret, TextIndex& length, bool groups,
                    bool& tries)
{
    if (fast != nullptr) {
        const TextIndex index = findUnrefusedWithRe2(rule, *fast, bytes, from, length, tries);
        if (index == -1 || !groups)
            return index;
        // No match starts between `from` and `index`, so QRegExp's search from `index` finds
        // the match QRegExp would have found from `from`.
        from = index;
    }
    const TextIndex index = rx.indexIn(text, static_cast<int>(from), caret);
    length = rx.matchedLength();
    return index;
}

// True when rewriting `text` might pass the most a text holds, where each match may add `added`
// characters and `copies` times its own length (the groups that the replacement names).
bool mayPassLimit(const QString& text, std::int64_t added, std::int64_t copies)
{
    const std::int64_t size = text.size();
    return size + (size + 1) * added + size * copies > maxTextLength;
}

// The length of the text that the rule makes of `text` in one pass, its replacement literal or
// its groups told by the match alone; counted first where the text might grow too long, so that
// a text too long is refused before any of it is built.
std::int64_t onePassLength(const PreparedRule& rule, QRegExp& rx, const re2::RE2* fast, const QString& text,
                           std::string_view bytes)
{
    QRegExp::CaretMode caret = QRegExp::CaretAtZero;
    bool tries = rule.anchoredAtRequired;
    std::int64_t length = text.size();
    for (TextIndex from = 0; from <= text.size();) {
        TextIndex matched = 0;
        const TextIndex index = findMatch(rule, rx, fast, text, bytes, from, caret, matched, false, tries);
        if (index == -1)
            break;
        length -= matched;
        if (!rule.backReferences)
            length += rule.replacement.size();
        std::array<std::size_t, maxSequenceParts> ends{};
        if (rule.spansFromSequence && fast != nullptr)
            matchSequence(rule.sequence, bytes, static_cast<std::size_t>(index), ends.data());
        for (const ReplacementPiece& piece : rule.pieces) {
            if (piece.group == 0) {
                length += piece.length;
                continue;
            }
            const GroupSpan span = spanOf(rule, ends.data(), index, matched, piece.group);
            length += matched - span.before - span.after;
        }
        from = matched == 0 ? index + 1 : index + matched;
        caret = QRegExp::CaretWontMatch;
    }
    return length;
}

// mayPassLimit for a replacement with back-references: its literal characters, and a copy of
// a group, no longer than the match, for each back-reference.
bool groupsMayPassLimit(const PreparedRule& rule, const QString& text)
{
    std::int64_t added = 0;
    std::int64_t copies = 0;
    for (const ReplacementPiece& piece : rule.pieces) {
        added += piece.length;
        copies += piece.group != 0 ? 1 : 0;
    }
    return mayPassLimit(text, added, copies);
}

// replaceEachMatch in one pass: every search runs on the text as it was before the rule, and
// the result is appended to a new text. The text itself is never changed, so the copy of it
// that QRegExp keeps for its groups is never detached.
std::int64_t replaceEachMatchInOnePass(QString& text, const PreparedRule& rule, QRegExp& rx, const re2::RE2* fast,
                                       std::string_view bytes, QString& rewritten)
{
    const bool groupsFromMatch = fast != nullptr && rule.groupsFromMatch;
    if (groupsFromMatch && groupsMayPassLimit(rule, text))
        requireTextLength(onePassLength(rule, rx, fast, text, bytes));
    QRegExp::CaretMode caret = QRegExp::CaretAtZero;
    rewritten.resize(0);
    QStringList captured;
    std::int64_t replaced = 0;
    bool tries = rule.anchoredAtRequired;
    int copied = 0;
    for (int from = 0; from <= text.size();) {
        TextIndex matched = 0;
        const int index = static_cast<int>(
            findMatch(rule, rx, fast, text, bytes, from, caret, matched, !groupsFromMatch, tries));
        if (index == -1)
            break;
        if (groupsFromMatch)
            capturedFromSpans(captured, rule, text, bytes, index, static_cast<int>(matched));
        else
            captured = rx.capturedTexts();
        requireTextLength(static_cast<std::int64_t>(rewritten.size()) + (index - copied) +
                          expandedLength(rule.pieces, captured));
        if (replaced == 0)
            rewritten.reserve(text.size());
        ++replaced;
        rewritten.append(text.constData() + copied, index - copied);
        appendExpanded(rewritten, rule, captured);
        copied = index + matched;
        from = matched == 0 ? copied + 1 : copied;
        caret = QRegExp::CaretWontMatch;
    }
    if (replaced != 0)
        finishRewriting(text, rewritten, copied);
    return replaced;
}

// replaceInBatches in one pass: every search runs on the text as it was before the rule, and
// each batch is appended to a new text. The caret mode still changes after the first batch.
std::int64_t replaceInBatchesInOnePass(QString& text, const PreparedRule& rule, QRegExp& rx, const re2::RE2* fast,
                                       std::string_view bytes, QString& rewritten)
{
    const QString& replacement = rule.replacement;
    if (mayPassLimit(text, replacement.size(), 0))
        requireTextLength(onePassLength(rule, rx, fast, text, bytes));
    std::array<Match, batchSize> matches;
    QRegExp::CaretMode caret = QRegExp::CaretAtZero;
    rewritten.resize(0);
    std::int64_t replaced = 0;
    bool tries = rule.anchoredAtRequired;
    int copied = 0;
    int from = 0;
    for (;;) {
        int count = 0;
        std::int64_t matchedLength = 0;
        while (count < batchSize && from <= text.size()) {
            TextIndex matched = 0;
            const int index =
                static_cast<int>(findMatch(rule, rx, fast, text, bytes, from, caret, matched, false, tries));
            if (index == -1) {
                from = text.size() + 1;
                break;
            }
            matches[count++] = {index, static_cast<int>(matched)};
            matchedLength += matched;
            from = matched == 0 ? index + 1 : index + matched;
        }
        if (count == 0)
            break;
        const int end = matches[count - 1].index + matches[count - 1].length;
        const std::int64_t size = rewritten.size() + static_cast<std::int64_t>(end - copied) -
                                  matchedLength + static_cast<std::int64_t>(count) * replacement.size();
        requireTextLength(size);
        // The exact size of the result when this is the only batch.
        if (replaced == 0)
            rewritten.reserve(static_cast<TextIndex>(std::min<std::int64_t>(size + (text.size() - end), maxTextLength)));
        replaced += count;
        for (int i = 0; i < count; ++i) {
            rewritten.append(text.constData() + copied, matches[i].index - copied);
            rewritten.append(replacement);
            copied = matches[i].index + matches[i].length;
        }
        caret = QRegExp::CaretWontMatch;
    }
    if (replaced != 0)
        finishRewriting(text, rewritten, copied);
    return replaced;
}

// The first occurrence of `needle` (not empty) at or after `from`, or -1. QString::indexOf
// hashes its way through the text; the vectorised search for the first character is several
// times faster on the short texts and needles of rules.
TextIndex findText(const QString& text, const QString& needle, TextIndex from)
{
    const TextIndex last = text.size() - needle.size();
    const std::size_t bytes = static_cast<std::size_t>(needle.size()) * sizeof(QChar);
    for (; from <= last; ++from) {
        from = text.indexOf(needle[0], from, Qt::CaseSensitive);
        if (from == -1 || from > last)
            return -1;
        if (std::memcmp(text.constData() + from, needle.constData(), bytes) == 0)
            return from;
    }
    return -1;
}

// A text's bytes and a pattern's, where each occurrence of the pattern's bytes in the text's is
// one of the pattern in the text: in the byte model, or for a pattern of ASCII characters, whose
// bytes stand for nothing else (see appendSearchBytes). Otherwise `bytes` is null.
struct SameInBytes {
    std::string_view text;
    const std::string* bytes = nullptr;
};

// Replaces every occurrence of `pattern` (not empty), left to right without overlaps, by the
// literal `replacement`; a text without one is not copied. Returns how many it replaced. With
// `step`, its bytes are rewritten alike.
std::int64_t replaceText(QString& text, const QString& pattern, const QString& replacement, QString& rewritten,
                         BytesInStep* step, const SameInBytes& same)
{
    // Where the pattern's bytes stand for it alone, it is looked for in the bytes, half the size.
    const auto find = [&](TextIndex from) {
        if (same.bytes == nullptr)
            return findText(text, pattern, from);
        const std::size_t at = findBytes(same.text, *same.bytes, static_cast<std::size_t>(from));
        return at == std::string_view::npos ? TextIndex(-1) : static_cast<TextIndex>(at);
    };
    TextIndex index = find(0);
    if (index == -1)
        return 0;
    const TextIndex growth = replacement.size() - pattern.size();
    if (growth > 0 && mayPassLimit(text, growth, 0)) {
        std::int64_t count = 0;
        for (TextIndex at = index; at != -1; at = find(at + pattern.size()))
            ++count;
        requireTextLength(text.size() + count * growth);
    }
    rewritten.resize(0);
    if (step != nullptr)
        step->after.clear();
    TextIndex copied = 0;
    // Each batch of occurrences is measured before it is written, so that a rule that makes the
    // text too long says so before it builds the text.
    std::array<TextIndex, batchSize> found;
    std::int64_t replaced = 0;
    while (index != -1) {
        int count = 0;
        while (count < batchSize && index != -1) {
            found[count++] = index;
            index = find(index + pattern.size());
        }
        replaced += count;
        const TextIndex end = found[count - 1] + pattern.size();
        const std::int64_t size = static_cast<std::int64_t>(rewritten.size()) + (end - copied) +
                                  static_cast<std::int64_t>(count) * (replacement.size() - pattern.size());
        requireTextLength(size);
        // The exact size of the result when this is the only batch.
        if (replaced == count) {
            const std::int64_t whole = std::min<std::int64_t>(size + (text.size() - end), maxTextLength);
            rewritten.reserve(static_cast<TextIndex>(whole));
            if (step != nullptr)
                step->after.reserve(static_cast<std::size_t>(whole));
        }
        for (int i = 0; i < count; ++i) {
            rewritten.append(text.constData() + copied, found[i] - copied);
            rewritten.append(replacement);
            if (step != nullptr) {
                step->after.append(step->before.substr(static_cast<std::size_t>(copied),
                                                       static_cast<std::size_t>(found[i] - copied)));
                step->after += step->replacement;
            }
            copied = found[i] + pattern.size();
        }
    }
    if (step != nullptr)
        step->after.append(step->before.substr(static_cast<std::size_t>(copied)));
    finishRewriting(text, rewritten, copied);
    return replaced;
}

// Inserts `replacement` before every character of the text and at its end, as QString::replace
// does with an empty pattern; in one pass, where QString::replace copies the whole text again
// for every 1024 characters. Returns how many times it inserted it.
std::int64_t insertEverywhere(QString& text, const QString& replacement)
{
    if (replacement.isEmpty())
        return 0;
    const std::int64_t size = text.size() + (text.size() + std::int64_t(1)) * replacement.size();
    requireTextLength(size);
    QString rewritten;
    rewritten.reserve(static_cast<TextIndex>(size));
    for (const QChar c : qAsConst(text)) {
        rewritten.append(replacement);
        rewritten.append(c);
    }
    rewritten.append(replacement);
    const std::int64_t inserted = text.size() + std::int64_t(1);
    text.swap(rewritten);
    return inserted;
}

// Applies the rule to `text`, whose bytes are in `rules.bytes` while `bytesCurrent`; returns how
// many matches it replaced, not zero when the rule has rewritten the text, and sets `bytesKept`
// where it rewrote the bytes with the text.
[[gnu::always_inline]] inline std::int64_t rewriteWithRule(const PreparedRule& rule, QString& text,
                                                           PreparedRules& rules, bool& bytesCurrent, bool& bytesKept)
{
    if (!rule.regexp && rule.pattern.isEmpty())
        return insertEverywhere(text, rule.replacement);
    // The text that a rule needs is looked for in the bytes, half the size of the text, with the
    // C library's search.
    std::string& bytes = rules.bytes;
    if (!bytesCurrent) {
        bytes.clear();
        if (rules.encoding.unicode()) {
            rules.bytesSearchable = appendSearchBytes(bytes, text);
        } else {
            appendBytesFromText(bytes, text);
            rules.bytesSearchable = true;
        }
        bytesCurrent = true;
    }
    if (!rule.requiredBytes.empty() && findBytes(bytes, rule.requiredBytes) == std::string::npos)
        return 0;
    if (!rule.heldBytes.empty() && findBytes(bytes, rule.heldBytes) == std::string::npos)
        return 0;
    if (!rule.regexp || (rule.literal && !rule.literalText.isEmpty())) {
        if (rule.regexp)
            requireSearchLength(text.size());
        // The bytes follow the text where they and the replacement's stand for every character.
        BytesInStep step{bytes, rule.replacementBytes, rules.rewrittenBytes};
        const bool inStep = rules.bytesSearchable && rule.replacementSearchable;
        const SameInBytes same{bytes, rule.requiredBytesAlone ? &rule.requiredBytes : nullptr};
        const std::int64_t replaced =
            replaceText(text, rule.regexp ? rule.literalText : rule.pattern, rule.replacement, rules.rewritten,
                        inStep ? &step : nullptr, same);
        if (replaced != 0 && inStep) {
            bytes.swap(rules.rewrittenBytes);
            bytesKept = true;
        }
        return replaced;
    }
    requireSearchLength(text.size());
    if (rule.literal)
        return insertEverywhere(text, rule.replacement);
    const auto expression = static_cast<std::size_t>(rule.expression);
    const re2::RE2* re2 = rules.re2[expression].get();
    if (rule.filter && rules.bytesSearchable && !matchesRe2(*re2, bytes))
        return 0;
    const re2::RE2* fast = rules.bytesSearchable && rule.fast ? re2 : nullptr;
    QRegExp& rx = rules.expressions[expression];
    if (rule.backReferences && rule.onePass)
        return replaceEachMatchInOnePass(text, rule, rx, fast, bytes, rules.rewritten);
    if (rule.backReferences)
        return replaceEachMatch(text, rule, rx);
    if (rule.onePass)
        return replaceInBatchesInOnePass(text, rule, rx, fast, bytes, rules.rewritten);
    return replaceInBatches(text, rx, rule.replacement);
}

// Applies the rule as rewriteWithRule does; `bytesCurrent` stays set only while `rules.bytes` are
// still the text's. Called from the converter's loop and the observed one, it would otherwise
// stay a function of its own, which costs the converter's loop 2% more instructions (callgrind).
[[gnu::always_inline]] inline std::int64_t applyRule(const PreparedRule& rule, QString& text, PreparedRules& rules,
                                                     bool& bytesCurrent)
{
    bool bytesKept = false;
    const std::int64_t replaced = rewriteWithRule(rule, text, rules, bytesCurrent, bytesKept);
    if (replaced != 0 && !bytesKept)
        bytesCurrent = false;
    return replaced;
}

// The bytes of the text `required` that a text's bytes hold wherever the text holds `required`:
// its Latin-1 bytes, or in the Unicode mode its search bytes.
std::string requiredBytes(const QString& required, const TextEncoding& encoding)
{
    std::string bytes;
    if (encoding.unicode())
        appendSearchBytes(bytes, required);
    else
        appendBytesFromText(bytes, required);
    return bytes;
}

// True when the bytes of `text` (see requiredBytes) stand for it alone: in the byte model, each
// character is its byte; in the Unicode mode, an ASCII character's byte stands for no other, but
// for NUL, whose byte 0 also stands for a unit without a stand-in.
bool bytesStandAlone(const QString& text, const TextEncoding& encoding)
{
    return !encoding.unicode() || (searchesSearchBytes(text) && !text.contains(QChar(0)));
}

// Gives the rule RE2 to search with, or to filter texts with, where its pattern allows it, or
// lets a plain search find the matches of an expression of literal characters.
void prepareRe2(PreparedRule& rule, const ExpressionTree& tree, const TextEncoding& encoding)
{
    // QRegExp takes such a pattern for the string it spells and finds its occurrences left to
    // right, each search from the end of the last occurrence, as the plain search does; every
    // match has the one length, and an empty pattern matches at every index, as the plain
    // search's insertion does. The pattern has no group, so the replacement is literal, and no
    // "^" or "\b", so neither the caret mode nor the replacements of a batch change what a
    // search after them finds.
    if (const auto literal = literalPattern(tree)) {
        rule.literal = true;
        rule.literalText = *literal;
        rule.requiredBytes = requiredBytes(*literal, encoding);
        rule.requiredBytesAlone = bytesStandAlone(*literal, encoding);
        return;
    }
    // A lookahead that refuses a text right after the pattern's fixed beginning is checked where
    // a match of the rest is found; everything RE2 and the shapes below are told of is the rest.
    const std::optional<LeadingRefusal> refusal = leadingRefusal(tree);
    const bool refuses = refusal && bytesStandAlone(refusal->text, encoding);
    const ExpressionTree& searched = refuses ? refusal->rest : tree;
    if (!rule.minimal && rule.onePass) {
        if (const auto pattern = re2Pattern(searched, Translation::exact)) {
            rule.fast = compileRe2(*pattern);
            rule.start = *matchStart(searched);
            rule.matchTexts = matchTexts(searched);
            rule.wholeTextPrefix = wholeTextPrefix(searched);
            const QString held = requiredRun(searched);
            if (static_cast<std::size_t>(held.size()) > rule.requiredBytes.size())
                rule.heldBytes = requiredBytes(held, encoding);
            if (refuses) {
                rule.refusedBytes = requiredBytes(refusal->text, encoding);
                rule.refusedAt = refusal->offset;
            }
        }
    }
    // A letter, digit or space begins matches in too many places to try each; RE2 finds the
    // match alone there.
    const std::string& required = rule.requiredBytes;
    const auto common = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ' '; };
    rule.anchoredAtRequired = required.size() > 1 || (required.size() == 1 && !common(required[0]));
    if (rule.fast) {
        const auto spans = fixedGroupSpans(searched);
        rule.spans.resize(spans.size() + 1);
        rule.sequenceParts.assign(spans.size() + 1, 0);
        rule.sequence = sequenceParts(searched, &rule.sequenceAnchored);
        // A group whose place is the same in every match takes it from there; a group of a
        // sequence, from the sequence matched again.
        for (std::size_t part = 0; part < rule.sequence.size(); ++part) {
            const std::size_t group = rule.sequence[part].group;
            if (group != 0 && !spans[group - 1])
                rule.sequenceParts[group] = part + 1;
        }
        rule.groupsFromMatch = true;
        for (const ReplacementPiece& piece : rule.pieces) {
            const auto group = static_cast<std::size_t>(piece.group);
            if (group == 0)
                continue;
            if (group > spans.size() || (!spans[group - 1] && rule.sequenceParts[group] == 0))
                rule.groupsFromMatch = false;
            else if (spans[group - 1])
                rule.spans[group] = *spans[group - 1];
            else
                rule.spansFromSequence = true;
        }
        return;
    }
    if (const auto pattern = re2Pattern(tree, Translation::superset))
        rule.filter = compileRe2(*pattern);
}

// The loop of applyRules, each rule timed and counted, and every change it makes told to the
// observer. The text before a rule shares its characters with the text until a rule rewrites
// it, which it does into a new text.
void applyObservedRules(PreparedRules& rules, QString& text, std::size_t& i, bool& bytesCurrent)
{
    RuleSetObserver& observer = *rules.observer;
    const std::vector<PreparedRule>& list = *rules.rules;
    if (list.empty())
        return;
    if (observer.counts.size() < list.size())
        observer.counts.resize(list.size());
    if (observer.beforeRules)
        observer.beforeRules(text);
    for (; i < list.size(); ++i) {
        const QString before = text;
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t matches = applyRule(list[i], text, rules, bytesCurrent);
        const auto end = std::chrono::steady_clock::now();
        RuleCounts& counts = observer.counts[i];
        counts.nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
        ++counts.texts;
        counts.matches += matches;
        if (matches == 0)
            continue;
        if (text == before)
            continue;
        ++counts.changed;
        if (observer.ruleChanged)
            observer.ruleChanged(i, before, text);
    }
}

} // namespace

bool mayLookBefore(const ExpressionTree& tree)
{
    for (const Group& group : tree.groups)
        for (const Alternative& alternative : group.alternatives)
            for (const Factor& factor : alternative)
                if (factor.kind == FactorKind::wordBoundary || factor.kind == FactorKind::notWordBoundary)
                    return true;
    return false;
}

bool mayAlternateAtTop(const ExpressionTree& tree)
{
    if (!tree.groups[0].bars.empty())
        return true;
    // Nothing is told of a class left open, which QRegExp refuses; it swallows the rest of the
    // pattern, so it is the last part of its group.
    for (const Group& group : tree.groups) {
        const Alternative& last = group.alternatives.back();
        if (!last.empty() && last.back().kind == FactorKind::characterClass && !last.back().facts.closed)
            return true;
    }
    return false;
}

QString requiredText(const ExpressionTree& tree)
{
    // An alternation could start a match anywhere else.
    if (mayAlternateAtTop(tree))
        return QString();
    const Alternative& parts = tree.groups[0].alternatives[0];
    QString required;
    const bool anchored = !parts.empty() && parts[0].kind == FactorKind::start && parts[0].repeats.empty();
    std::size_t i = anchored ? 1 : 0;
    for (; i < parts.size() && parts[i].kind == FactorKind::character; ++i) {
        const QChar literal(parts[i].character);
        if (parts[i].repeats.empty()) {
            required.append(literal);
            continue;
        }
        const Repeat& repeat = parts[i].repeats[0];
        if (repeat.sign == '+') {
            required.append(literal);
        } else if (repeat.sign == '{' && repeat.leastWritten && repeat.least >= 1 && repeat.least <= 9) {
            // "x{n,m}" holds at least n of x in a row; only small counts are worth reading.
            required.append(QString(repeat.least, literal));
        }
        break;
    }
    return required;
}

PreparedRules prepareRules(const Json::Value& rules, const TextEncoding& encoding)
{
    PreparedRules prepared;
    prepared.encoding = encoding;
    if (!rules.isArray())
        return prepared;
    auto list = std::make_shared<std::vector<PreparedRule>>();
    list->reserve(rules.size());
    for (Json::ArrayIndex i = 0; i < rules.size(); ++i) {
        const Rule rule = readRule(rules, i);
        PreparedRule& p = list->emplace_back();
        p.regexp = rule.kind == "regexp";
        p.pattern = ruleTextFromBytes(rule.pattern, encoding);
        p.replacement = ruleTextFromBytes(rule.replacement, encoding);
        // A regular expression is read once, for every fact that its rule is prepared with.
        const ExpressionTree tree = p.regexp ? readExpression(p.pattern) : ExpressionTree();
        p.requiredBytes = requiredBytes(p.regexp ? requiredText(tree) : p.pattern, encoding);
        if (!p.regexp)
            p.requiredBytesAlone = bytesStandAlone(p.pattern, encoding);
        if (encoding.unicode())
            p.replacementSearchable = appendSearchBytes(p.replacementBytes, p.replacement);
        else
            appendBytesFromText(p.replacementBytes, p.replacement);
        if (!p.regexp)
            continue;
        p.minimal = rule.minimal;
        QRegExp expression;
        expression.setMinimal(p.minimal);
        expression.setPattern(p.pattern);
        p.pieces = replacementPieces(p.replacement, expression.captureCount());
        p.backReferences = !p.pieces.empty();
        p.onePass = !mayLookBefore(tree);
        if (expression.isValid() && (!encoding.unicode() || searchesSearchBytes(p.pattern)))
            prepareRe2(p, tree, encoding);
        p.expression = static_cast<int>(prepared.expressions.size());
        prepared.expressions.emplace_back().swap(expression);
        prepared.re2.push_back(p.fast ? p.fast : p.filter);
    }
    prepared.rules = std::move(list);
    return prepared;
}

PreparedRules shareRules(const PreparedRules& prepared)
{
    PreparedRules shared;
    shared.rules = prepared.rules;
    shared.key = prepared.key;
    shared.encoding = prepared.encoding;
    shared.expressions.reserve(prepared.expressions.size());
    shared.re2.reserve(prepared.re2.size());
    for (const PreparedRule& rule : *shared.rules) {
        if (rule.expression < 0)
            continue;
        QRegExp& expression = shared.expressions.emplace_back();
        expression.setMinimal(rule.minimal);
        expression.setPattern(rule.pattern);
        const std::shared_ptr<const re2::RE2>& re2 = rule.fast ? rule.fast : rule.filter;
        shared.re2.push_back(re2 ? copyRe2(*re2) : nullptr);
    }
    return shared;
}

const char* searchKind(const PreparedRule& rule)
{
    // An expression of literal characters only is searched for as plain text is.
    if (!rule.regexp || rule.literal)
        return "plain text";
    if (rule.fast)
        return "RE2";
    if (rule.filter)
        return "QRegExp, RE2 prefilter";
    return "QRegExp";
}

void applyRules(PreparedRules& rules, QString& text)
{
    std::size_t i = 0;
    bool bytesCurrent = false;
    try {
        if (rules.observer) {
            applyObservedRules(rules, text, i, bytesCurrent);
        } else {
            const std::vector<PreparedRule>& list = *rules.rules;
            for (; i < list.size(); ++i)
                applyRule(list[i], text, rules, bytesCurrent);
        }
    } catch (TextTooLong& failure) {
        failure.rule = static_cast<unsigned>(i + 1);
        failure.ruleSet = rules.key;
        throw;
    }
    // A huge text leaves no buffer of its size behind for the texts after it.
    constexpr std::size_t keptBytes = std::size_t(1) << 20;
    if (rules.bytes.capacity() > keptBytes)
        std::string().swap(rules.bytes);
    if (static_cast<std::size_t>(rules.rewritten.capacity()) > keptBytes / sizeof(QChar))
        QString().swap(rules.rewritten);
    if (rules.rewrittenBytes.capacity() > keptBytes)
        std::string().swap(rules.rewrittenBytes);
}
