#include "convert/convert.h"

#include "convert/entrylines.h"
#include "convert/source.h"
#include "convert/threads.h"
#include "convert/workers.h"
#include "rules/patternlimits.h"
#include "rules/rulesets.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// On one thread the cards of a batch are converted as soon as they are read: a batch small enough
// that its bytes are still in the processor's cache then, which saves more than the cost of
// handing over more batches.
constexpr std::size_t oneThreadBatchBytes = std::size_t(1) << 16;

std::int64_t convertOnThisThread(std::istream& input, std::ostream& output, const Json::Value& document,
                                 const ConvertOptions& options)
{
    RuleSets rules = prepareRuleSets(document);
    const EntryOptions entries = entryOptions(document);
    SourceReader reader(*input.rdbuf(), entries.cards);
    CardBatch batch;
    EntryScratch scratch;
    EntryWriter writer;
    writer.handOn = [&output](std::string& bytes) {
        output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.clear();
    };
    std::int64_t entryLines = 0;
    try {
        while (output && readCards(reader, batch, std::min(options.batchBytes, oneThreadBatchBytes))) {
            for (std::size_t i = 0; i < batch.cards.size(); ++i)
                entryLines += writeEntryLines(cardAt(batch, i), entries, rules, scratch, writer);
        }
    } catch (...) {
        // The entry lines finished before the failure.
        handOnGathered(writer);
        throw;
    }
    handOnGathered(writer);
    return entryLines;
}

// Converts on one thread of its own, whose stack rules need; nothing, with the input unread,
// when it can't be started.
std::optional<std::int64_t> convertOnThreadOfItsOwn(std::istream& input, std::ostream& output,
                                                    const Json::Value& rules, const ConvertOptions& options)
{
    std::int64_t entryLines = 0;
    std::exception_ptr failure;
    Thread thread;
    thread.run = [&] {
        try {
            entryLines = convertOnThisThread(input, output, rules, options);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (!startThread(thread, ruleThreadStackSize))
        return std::nullopt;
    joinThread(thread);
    if (failure)
        std::rethrow_exception(failure);
    return entryLines;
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
                            const ConvertOptions& options)
{
    // Lines without rules cost little more than their copying, which one thread does fastest.
    if (!hasAnyRule(rules))
        return convertOnThisThread(input, output, rules, options);
    limitHeapArenas(std::max(options.workers, 1u));
    if (options.workers >= 2) {
        if (const std::optional<std::int64_t> headwords = convertOnWorkers(input, output, rules, options))
            return *headwords;
    }
    if (const std::optional<std::int64_t> headwords = convertOnThreadOfItsOwn(input, output, rules, options))
        return *headwords;
    requireStackForRules(rules);
    return convertOnThisThread(input, output, rules, options);
}
