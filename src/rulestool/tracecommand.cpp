#include "convert/convert.h"
#include "convert/entrylines.h"
#include "convert/source.h"
#include "convert/textbytes.h"
#include "rules/rulefile.h"
#include "rulestool/commands.h"
#include "rulestool/display.h"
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
    appendSourceText(text, card.bytes + line.begin, line.size, *card.encoding);
    return bytesOf(text, encoding);
}

struct Tracing {
    std::ostream& out;
    const std::vector<std::string>& headwords;
    // How texts become the bytes shown: as the rules' strings became text.
    TextEncoding encoding;
    std::vector<bool> found;
    EntryWriter writer;
    std::string written;

    // The card's entry lines written so far, each as the bytes the converter writes.
    void showEntryLines()
    {
        handOnGathered(writer);
        std::size_t start = 0;
        while (start < written.size()) {
            std::size_t end = written.find("\r\n", start);
            end = end == std::string::npos ? written.size() : end + 2;
            out << "=> " << displayed(std::string_view(written).substr(start, end - start)) << '\n';
            start = end;
        }
        written.clear();
    }

    // True when one of the card's headword lines is asked for.
    bool wanted(const Card& card)
    {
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
        observer.ruleChanged = [this, &set](std::size_t rule, const QString& before, const QString& after) {
            out << "  rule " << rule + 1 << " " << displayedRule(readRule(set, static_cast<Json::ArrayIndex>(rule)))
                << ": " << markedChanges(bytesOf(before, encoding), bytesOf(after, encoding)) << '\n';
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
    tracing.writer.handOn = [&tracing](std::string& bytes) {
        tracing.written += bytes;
        bytes.clear();
    };
    runWithRuleStack(document, [&] {
        WatchedRules watched(document);
        tracing.encoding = watched.sets.word.encoding;
        tracing.watch(watched.sets.word, watched.word, document, true);
        tracing.watch(watched.sets.line, watched.line, document, false);
        tracing.watch(watched.sets.block, watched.block, document, false);
        const EntryOptions entries = entryOptions(document);
        SourceReader reader(*source.stream.rdbuf(), entries.cards,
                            startSourceEncoding(source.form, readsUnicode(document), entries.cards),
                            source.includes);
        CardBatch batch;
        EntryScratch scratch;
        while (readCards(reader, batch, std::size_t(1) << 16)) {
            for (std::size_t i = 0; i < batch.cards.size(); ++i) {
                const Card card = cardAt(batch, i);
                if (!tracing.wanted(card))
                    continue;
                for (std::size_t h = 0; h < card.headwordCount; ++h)
                    out << sourceLineName(card.headwords[h].number, *card.source) << ": "
                        << displayed(headwordText(card, h, tracing.encoding)) << '\n';
                writeEntryLines(card, entries, watched.sets, scratch, tracing.writer);
                tracing.showEntryLines();
            }
        }
    });
    checkSourceRead(source);
    bool all = true;
    for (std::size_t i = 0; i < headwords.size(); ++i) {
        if (!tracing.found[i]) {
            out << "No headword line \"" << headwords[i] << "\" in " << sourcePath << '\n';
            all = false;
        }
    }
    return all;
}
