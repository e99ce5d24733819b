#include "convert/convert.h"

#include "convert/entrylines.h"
#include "convert/mergelines.h"
#include "convert/source.h"
#include "convert/threads.h"
#include "convert/workers.h"
#include "rules/patternlimits.h"
#include "rules/rulefile.h"
#include "rules/rulesets.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// On one thread the cards of a batch are converted as soon as they are read: a batch small enough
// that its bytes are still in the processor's cache then, which saves more than the cost of
// handing over more batches.
constexpr std::size_t oneThreadBatchBytes = std::size_t(1) << 16;

// The JSON reader recurses for each array and object it is in, up to 1000 deep, at a few hundred
// bytes a level, and a document's copies and destruction recurse as deep.
constexpr std::size_t documentStackSize = std::size_t(1) << 20;

SourceReader startReading(std::istream& input, const Json::Value& document, SourceForm form,
                          const SourceIncludes& includes)
{
    const bool cards = readsDslCards(document);
    return SourceReader(*input.rdbuf(), cards, startSourceEncoding(form, readsUnicode(document), cards), includes);
}

// Drops from `chunk` what of its bytes comes before `written`, and takes its size off `written`.
// Where the lines are marked, the bytes dropped are whole entry lines, as the workers handed
// them on.
void dropWritten(OutputChunk& chunk, std::size_t& written)
{
    const std::size_t skipped = std::min(written, chunk.bytes.size());
    written -= skipped;
    chunk.bytes.erase(0, skipped);
    const auto kept = std::find_if(chunk.lines.begin(), chunk.lines.end(),
                                   [skipped](const EntryLineEnd& line) { return line.end > skipped; });
    chunk.lines.erase(chunk.lines.begin(), kept);
    for (EntryLineEnd& line : chunk.lines) {
        line.headwordEnd -= skipped;
        line.end -= skipped;
    }
}

// Converts the batches that workers left, if any, then the rest of the source.
std::int64_t convertOnThisThread(SourceReader& reader, std::ostream& output, const Json::Value& document,
                                 RuleSets& rules, const EntryOptions& entries, const ConvertOptions& options,
                                 LeftByWorkers& left)
{
    CardBatch batch;
    EntryScratch scratch;
    // Where workers left batches, merging goes on from the run their lines left.
    LineMerger merger = left.merger ? std::move(*left.merger) : lineMerger(document);
    EntryWriter writer;
    writer.marksLines = merger.merges;
    // The entry lines of the first batch left that have been written already are made again.
    std::size_t written = left.written;
    writer.handOn = [&merger, &output, &writer, &written](OutputChunk& chunk) {
        if (written != 0)
            dropWritten(chunk, written);
        writeChunk(merger, chunk, output);
        writer.stopped = !output;
    };
    std::int64_t entryLines = left.entryLines;
    const auto nextBatch = [&] {
        if (left.batches.empty())
            return readCards(reader, batch, std::min(options.batchBytes, oneThreadBatchBytes));
        std::swap(batch, left.batches.front());
        left.batches.pop_front();
        return true;
    };
    try {
        while (output && nextBatch()) {
            for (std::size_t i = 0; i < batch.cards.size() && !writer.stopped; ++i)
                entryLines += writeEntryLines(cardAt(batch, i), entries, rules, scratch, writer);
        }
    } catch (...) {
        // The entry lines finished before the failure.
        handOnGathered(writer);
        endMerging(merger, output);
        throw;
    }
    handOnGathered(writer);
    endMerging(merger, output);
    return merger.merges ? merger.written : entryLines;
}

std::int64_t convertOnThisThread(SourceReader& reader, std::ostream& output, const Json::Value& document,
                                 const EntryOptions& entries, const ConvertOptions& options, LeftByWorkers& left)
{
    RuleSets rules = prepareRuleSets(document);
    return convertOnThisThread(reader, output, document, rules, entries, options, left);
}

// Runs `work` on one thread of its own with a stack of `stackSize` bytes; false, with nothing
// done, when it can't be started.
bool runOnThreadOfItsOwn(const std::function<void()>& work, std::size_t stackSize)
{
    std::exception_ptr failure;
    Thread thread;
    thread.run = [&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (!startThread(thread, stackSize))
        return false;
    joinThread(thread);
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

// Rules about to run on this thread: its stack must hold the deepest expression of the rule file.
void requireStackForRules(const Json::Value& rules)
{
    const DeepestPattern deepest = deepestPattern(rules);
    const std::size_t needed = stackForNesting(deepest.nesting);
    const std::size_t allowed = allowStack(std::max(needed, ruleThreadStackSize));
    if (deepest.rule != 0 && allowed < needed)
        throw std::runtime_error("Rule " + std::to_string(deepest.rule) + " of \"" + deepest.ruleSet +
                                 "\" nests groups " + std::to_string(deepest.nesting) + " deep, more than a stack of " +
                                 std::to_string(allowed) + " bytes holds, and no thread with a stack of " +
                                 std::to_string(ruleThreadStackSize) + " bytes can be started");
}

} // namespace

ConvertOptions defaultConvertOptions()
{
    return {std::min(usableProcessors(), 8u), std::size_t(1) << 20};
}

std::int64_t convertEntries(std::istream& input, std::ostream& output, const Json::Value& rules,
                            const ConvertOptions& options, SourceForm form)
{
    // The abbreviation file is read whole before the source, and its labels shared by all threads.
    const Abbreviations abbreviations = abbreviationsFor(rules, options.abbreviations, options.includes);
    const EntryOptions entries = entryOptions(rules, &abbreviations);
    SourceReader reader = startReading(input, rules, form, options.includes);
    LeftByWorkers left;
    // Lines without rules cost little more than their copying, which one thread does fastest.
    if (!hasAnyRule(rules))
        return convertOnThisThread(reader, output, rules, entries, options, left);
    limitHeapArenas(std::max(options.workers, 1u));
    // Where no worker can start, or one runs out of memory, one thread converts the rest.
    if (options.workers >= 2) {
        if (const std::optional<std::int64_t> headwords =
                convertOnWorkers(reader, output, rules, entries, options, left))
            return *headwords;
    }
    std::int64_t headwords = 0;
    runWithRuleStack(rules,
                     [&] { headwords = convertOnThisThread(reader, output, rules, entries, options, left); });
    return headwords;
}

void runWithRuleStack(const Json::Value& document, const std::function<void()>& work)
{
    if (runOnThreadOfItsOwn(work, ruleThreadStackSize))
        return;
    requireStackForRules(document);
    work();
}

void runWithDocumentStack(const std::function<void()>& work)
{
    if (runOnThreadOfItsOwn(work, documentStackSize))
        return;
    allowStack(documentStackSize);
    work();
}

std::int64_t convertWithRuleSets(std::istream& input, std::ostream& output, const Json::Value& document,
                                 RuleSets& rules, SourceForm form, const SourceIncludes& includes,
                                 const Abbreviations* abbreviations)
{
    SourceReader reader = startReading(input, document, form, includes);
    LeftByWorkers left;
    const ConvertOptions options{1, oneThreadBatchBytes, includes};
    return convertOnThisThread(reader, output, document, rules, entryOptions(document, abbreviations), options, left);
}
