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

std::int64_t convertOnThisThread(std::istream& input, std::ostream& output, const Json::Value& document,
                                 RuleSets& rules, const ConvertOptions& options, SourceForm form)
{
    const EntryOptions entries = entryOptions(document);
    SourceReader reader(*input.rdbuf(), entries.cards,
                        startSourceEncoding(form, readsUnicode(document), entries.cards), options.includes);
    CardBatch batch;
    EntryScratch scratch;
    LineMerger merger = lineMerger(document);
    EntryWriter writer;
    writer.marksLines = merger.merges;
    writer.handOn = [&merger, &output, &writer](OutputChunk& chunk) {
        writeChunk(merger, chunk, output);
        writer.stopped = !output;
    };
    std::int64_t entryLines = 0;
    try {
        while (output && readCards(reader, batch, std::min(options.batchBytes, oneThreadBatchBytes))) {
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

std::int64_t convertOnThisThread(std::istream& input, std::ostream& output, const Json::Value& document,
                                 const ConvertOptions& options, SourceForm form)
{
    RuleSets rules = prepareRuleSets(document);
    return convertOnThisThread(input, output, document, rules, options, form);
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
    // Lines without rules cost little more than their copying, which one thread does fastest.
    if (!hasAnyRule(rules))
        return convertOnThisThread(input, output, rules, options, form);
    limitHeapArenas(std::max(options.workers, 1u));
    if (options.workers >= 2) {
        if (const std::optional<std::int64_t> headwords = convertOnWorkers(input, output, rules, options, form))
            return *headwords;
    }
    std::int64_t headwords = 0;
    runWithRuleStack(rules, [&] { headwords = convertOnThisThread(input, output, rules, options, form); });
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
                                 RuleSets& rules, SourceForm form, const SourceIncludes& includes)
{
    return convertOnThisThread(input, output, document, rules, {1, oneThreadBatchBytes, includes}, form);
}
