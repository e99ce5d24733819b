#include "convert/convert.h"
#include "convert/entrylines.h"
#include "convert/source.h"
#include "convert/textbytes.h"
#include "rules/rulefile.h"
#include "rulestool/commands.h"
#include "rulestool/display.h"
#include "rulestool/rulematches.h"
#include "rulestool/sourcefile.h"
#include "rulestool/watchedrules.h"

#include <algorithm>
#include <cstring>

namespace {

// The text's bytes as the converter writes them: one per character, or UTF-8 in the Unicode
// mode.
std::string bytesOf(const QString& text, const TextEncoding& encoding)
{
    std::string bytes;
    appendBytesFromText(bytes, text, encoding);
    return bytes;
}

// A headword line's text before any rule, as bytes in `encoding`.
std::string headwordText(const Card& card, std::size_t index, const TextEncoding& encoding)
{
    const SourceLine& line = card.headwords[index];
    QString text;
    // The line is decoded in the card's own encoding and encoded again in the one asked for, so
    // the bytes can be compared with the requested headwords even where the two encodings differ.
    appendSourceText(text, card.bytes + line.begin, line.size, *card.encoding);
    return bytesOf(text, encoding);
}

// How many headwords of the source a headword not found is given, at most.
constexpr std::size_t closestShown = 3;

// Calls `take` with each card of the source, read as the converter reads it with `document`.
template <typename Take>
void forEachCard(const Json::Value& document, SourceFile& source, Take take)
{
    const EntryOptions entries = entryOptions(document);
    SourceReader reader(*source.stream.rdbuf(), entries.cards,
                        startSourceEncoding(source.form, readsUnicode(document), entries.cards), source.includes);
    CardBatch batch;
    while (readCards(reader, batch, std::size_t(1) << 16)) {
        for (std::size_t i = 0; i < batch.cards.size(); ++i)
            take(cardAt(batch, i));
    }
    checkSourceRead(source);
}

// The text with case and accents left out: case-folded, and decomposed without its combining
// marks.
QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D).toCaseFolded();
    QString bare;
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            bare += c;
    }
    return bare;
}

// The edits (a character put in, left out or changed) that turn `a` into `b`.
int editDistance(const QString& a, const QString& b)
{
    std::vector<int> row(static_cast<std::size_t>(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (TextIndex i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j < row.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1] == b[static_cast<TextIndex>(j - 1)] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// A headword line of the source close to one asked for.
struct Near {
    int distance;
    std::int64_t line;
    std::string headword;
};

// For each headword asked for, the closest headword lines of the source, case and accents left
// out: those fewest edits away, at most a third of its length (and at least 1), in the source's
// order among equals.
std::vector<std::vector<Near>> closestHeadwords(const Json::Value& document, const std::string& sourcePath,
                                                const std::vector<std::string>& asked, const TextEncoding& encoding)
{
    std::vector<QString> wanted;
    for (const std::string& headword : asked)
        wanted.push_back(folded(QString::fromStdString(headword)));
    std::vector<std::vector<Near>> closest(asked.size());
    SourceFile source(sourcePath);
    forEachCard(document, source, [&](const Card& card) {
        for (std::size_t h = 0; h < card.headwordCount; ++h) {
            const std::string headword = headwordText(card, h, encoding);
            const QString candidate = folded(QString::fromStdString(headword));
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                const int distance = editDistance(wanted[i], candidate);
                if (distance > std::max<int>(1, static_cast<int>(wanted[i].size() / 3)))
                    continue;
                std::vector<Near>& near = closest[i];
                const auto after = std::upper_bound(near.begin(), near.end(), distance,
                                                    [](int d, const Near& n) { return d < n.distance; });
                near.insert(after, {distance, card.headwords[h].number, headword});
                if (near.size() > closestShown)
                    near.pop_back();
            }
        }
    });
    return closest;
}

struct Tracing {
    std::ostream& out;
    const std::vector<std::string>& headwords;
    // How texts become the bytes shown: as the rules' strings became text.
    TextEncoding encoding;
    // Runs parallel to `headwords`: the flag at an index belongs to the headword at that index.
    std::vector<bool> found;
    EntryWriter writer;
    std::string written;

    // The card's entry lines written so far, each as the bytes the converter writes.
    void showEntryLines()
    {
        // Bytes still gathered in the writer have to reach `written` first, or these lines would
        // turn up under a later headword.
        handOnGathered(writer);
        std::size_t start = 0;
        while (start < written.size()) {
            std::size_t end = written.find("\r\n", start);
            // The line end is shown with its line. For "ab\r\ncd" the first find gives 2, so end
            // is 4 and "ab\r\n" is shown; "cd" has no line end and runs to the end of the string.
            end = end == std::string::npos ? written.size() : end + 2;
            out << "=> " << displayed(std::string_view(written).substr(start, end - start)) << '\n';
            start = end;
        }
        written.clear();
    }

    // The parts as bytes, shown, with "…" between them.
    std::string shownParts(const QStringList& parts) const
    {
        std::string shown;
        for (TextIndex i = 0; i < parts.size(); ++i)
            shown += (i == 0 ? "" : "…") + displayed(bytesOf(parts[i], encoding));
        return shown;
    }

    // True when one of the card's headword lines is asked for.
    bool wanted(const Card& card)
    {
        // The loop doesn't stop at the first match, since a card can hold several requested
        // headwords and each has to be marked as found.
        bool any = false;
        for (std::size_t i = 0; i < card.headwordCount; ++i) {
            const auto asked = std::find(headwords.begin(), headwords.end(), headwordText(card, i, encoding));
            if (asked != headwords.end()) {
                found[static_cast<std::size_t>(asked - headwords.begin())] = true;
                any = true;
            }
        }
        return any;
    }

    void watch(PreparedRules& rules, RuleSetObserver& observer, const Json::Value& document, bool headwordRules)
    {
        const char* key = rules.key;
        const Json::Value& set = ruleSet(document, key);
        observer.beforeRules = [this, key, headwordRules](const QString& text) {
            // The next headword of a card: the entry line before it is finished.
            if (headwordRules)
                showEntryLines();
            out << key << ": " << displayed(bytesOf(text, encoding)) << '\n';
        };
        observer.ruleChanged = [this, &set, &rules](std::size_t rule, const QString& before, const QString& after) {
            const std::string name = "  rule " + std::to_string(rule + 1) + " " +
                                     displayedRule(readRule(set, static_cast<Json::ArrayIndex>(rule))) + ":";
            const std::optional<std::vector<RuleMatch>> matches = ruleMatches((*rules.rules)[rule], before, after);
            if (!matches) {
                out << name << ' ' << markedChanges(bytesOf(before, encoding), bytesOf(after, encoding)) << '\n';
                return;
            }
            // One match on the rule's line, more each on a line of its own below it.
            out << name << (matches->size() > 1 ? "\n" : " ");
            for (const RuleMatch& match : *matches) {
                if (matches->size() > 1)
                    out << "    ";
                out << '"' << shownParts(match.shownMatch) << "\" → \"" << shownParts(match.shownReplacement) << "\"\n";
            }
        };
    }
};

} // namespace

bool traceCommand(const LoadedRuleFile& rules, const std::string& sourcePath,
                  const std::vector<std::string>& headwords, std::ostream& out)
{
    const Json::Value& document = rules.document;
    SourceFile source(sourcePath);
    Tracing tracing{out, headwords, TextEncoding(), std::vector<bool>(headwords.size()), EntryWriter(), std::string()};
    tracing.writer.handOn = [&tracing](OutputChunk& chunk) {
        tracing.written += chunk.bytes;
        chunk.bytes.clear();
    };
    const Abbreviations abbreviations = abbreviationsFor(document, source.abbreviations, source.includes);
    runWithRuleStack(document, [&] {
        WatchedRules watched(document);
        tracing.encoding = watched.sets.word.encoding;
        tracing.watch(watched.sets.word, watched.word, document, true);
        tracing.watch(watched.sets.line, watched.line, document, false);
        tracing.watch(watched.sets.block, watched.block, document, false);
        const EntryOptions entries = entryOptions(document, &abbreviations);
        EntryScratch scratch;
        forEachCard(document, source, [&](const Card& card) {
            if (!tracing.wanted(card))
                return;
            for (std::size_t h = 0; h < card.headwordCount; ++h)
                out << sourceLineName(card.headwords[h].number, *card.source) << ": "
                    << displayed(headwordText(card, h, tracing.encoding)) << '\n';
            writeEntryLines(card, entries, watched.sets, scratch, tracing.writer);
            tracing.showEntryLines();
        });
    });
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < headwords.size(); ++i) {
        if (!tracing.found[i])
            missing.push_back(headwords[i]);
    }
    if (missing.empty())
        return true;
    const std::vector<std::vector<Near>> closest = closestHeadwords(document, sourcePath, missing, tracing.encoding);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        out << "No headword line \"" << missing[i] << "\" in " << sourcePath;
        for (std::size_t k = 0; k < closest[i].size(); ++k) {
            const Near& near = closest[i][k];
            out << (k == 0 ? "; the closest: " : ", ") << '"' << displayed(near.headword) << "\" (line " << near.line
                << ")";
        }
        out << '\n';
    }
    return false;
}
