/*
 * Tells which labels of a source its abbreviation file leaves unexplained. readLabels first asks
 * the document whether labels are to be explained at all, then finds and reads the abbreviation
 * file, and only then reads the source through with unexplainedLabels. What that returns is folded
 * into one note by unexplainedNote. The source is consumed by this reading, so its check for read
 * errors comes last.
 */
#include "rulestool/labelreading.h"

#include "convert/abbreviations.h"
#include "convert/includes.h"
#include "convert/source.h"
#include "convert/textbytes.h"
#include "rules/rulefile.h"
#include "rulestool/display.h"
#include "rulestool/sourcefile.h"

#include <map>

namespace {

// How many of the labels not explained a note names.
constexpr std::size_t labelsShown = 5;

// The labels of the source that `abbreviations` doesn't explain, each with the line it is first
// met on, in the order of their bytes.
std::map<std::string, std::int64_t> unexplainedLabels(SourceFile& source, const Json::Value& document,
                                                      const Abbreviations& abbreviations)
{
    std::map<std::string, std::int64_t> unexplained;
    const bool unicode = readsUnicode(document);
    SourceReader reader(*source.stream.rdbuf(), true, startSourceEncoding(source.form, unicode, true),
                        source.includes);
    CardBatch batch;
    QString text;
    QString label;
    const auto look = [&](const Card& card, const SourceLine& line) {
        // A test on the raw bytes, so that lines without a label tag are never decoded.
        if (!lineHasLabelTag(card.bytes + line.begin, line.size))
            return;
        // appendSourceText adds to what is there, so the text of the line before has to go first.
        text.resize(0);
        appendSourceText(text, card.bytes + line.begin, line.size, *card.encoding);
        TextIndex at = 0;
        while (const std::optional<LabelPlace> place = nextLabel(text, at, label)) {
            at = place->end;
            if (abbreviations.titles.contains(label))
                continue;
            // The label goes back to bytes, which the map sorts by and the note displays.
            std::string bytes;
            appendOutputBytes(bytes, label, *card.encoding);
            unexplained.emplace(bytes, line.number);
        }
    };
    // A line that stops the reading is told by the rest of check.
    try {
        while (readCards(reader, batch, std::size_t(1) << 16)) {
            for (std::size_t i = 0; i < batch.cards.size(); ++i) {
                const Card card = cardAt(batch, i);
                for (std::size_t j = 0; j < card.bodyCount; ++j)
                    look(card, card.body[j]);
                // The bodies of the sub-entries stand one after another in subEntryBody, so the
                // sum of their counts is its length: bodies of 2 and 3 lines give 5 to look at.
                std::size_t subEntryLines = 0;
                for (std::size_t j = 0; j < card.subEntryCount; ++j)
                    subEntryLines += card.subEntries[j].bodyCount;
                for (std::size_t j = 0; j < subEntryLines; ++j)
                    look(card, card.subEntryBody[j]);
            }
        }
    } catch (const SourceLineFailure&) {
    }
    // After a line that stops the reading, the labels gathered before it are still returned.
    return unexplained;
}

// `unexplained` must not be empty, as its first entry is read untested; readLabels calls this only
// when it holds a label.
FileFinding unexplainedNote(const std::string& sourcePath, const std::string& filePath,
                            const std::map<std::string, std::int64_t>& unexplained)
{
    Finding finding;
    finding.column = 1;
    finding.severity = Severity::note;
    finding.code = "unexplained-label";
    finding.line = unexplained.begin()->second;
    std::string shown;
    std::size_t count = 0;
    for (const auto& [label, line] : unexplained) {
        // The map is in the order of the labels, not of the lines, so the smallest line is sought
        // over all entries.
        finding.line = std::min(finding.line, line);
        // The count goes on past the labels shown: of 7 labels, five are quoted, "…" follows and
        // the message says 7.
        if (count++ < labelsShown)
            shown += (shown.empty() ? "\"" : ", \"") + displayed(label) + "\"";
    }
    if (count > labelsShown)
        shown += ", …";
    finding.message = counted(count, "label") + (count == 1 ? " of the source is" : " of the source are") +
                      " not in " + filePath + ", so " + (count == 1 ? "it stays" : "they stay") +
                      " as written: " + shown;
    finding.hint = "add a card for each to " + filePath + ", its headword the label and its body the meaning";
    return {sourcePath, finding};
}

} // namespace

LabelReading readLabels(const Json::Value& document, const std::string& sourcePath)
{
    LabelReading reading;
    if (!readsDslAbbreviations(document) || !readsDslCards(document))
        return reading;
    SourceFile source(sourcePath);
    // The source may have no lookup to call, which is treated like a lookup that finds no file.
    std::optional<AbbreviationFile> file = source.abbreviations ? source.abbreviations() : std::nullopt;
    if (!file) {
        reading.description = "no abbreviation file beside it, so its labels stay as written";
        return reading;
    }
    const std::string filePath = file->path;
    Abbreviations abbreviations;
    try {
        abbreviations = readAbbreviations(*file, readsUnicode(document), source.includes);
    } catch (const SourceLineFailure& failure) {
        // The path of the abbreviation file is used where the failure names no file itself. The
        // description stays empty, and the source's labels aren't read.
        reading.findings.push_back(sourceLineFinding(failure, filePath));
        return reading;
    }
    reading.description = "its labels explained by " + filePath + " (" +
                          counted(static_cast<std::size_t>(abbreviations.titles.size()), "label") + ")";
    const std::map<std::string, std::int64_t> unexplained = unexplainedLabels(source, document, abbreviations);
    if (!unexplained.empty())
        reading.findings.push_back(unexplainedNote(sourcePath, filePath, unexplained));
    // Has to follow the reading, since a check made earlier couldn't see an error that happens
    // during it.
    checkSourceRead(source);
    return reading;
}
