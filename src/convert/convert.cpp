#include "convert/convert.h"

#include "convert/entries.h"
#include "convert/workers.h"

#include <algorithm>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace {

// Rules may run on this thread: where the system allows, let its stack grow as deep as a worker
// thread's, for the most deeply nested expression a rule file may hold. Only the main thread's
// stack grows with the limit; the tool runs its line loop there.
void allowStackForRules()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= ruleThreadStackSize)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? ruleThreadStackSize
                                                     : std::min<rlim_t>(ruleThreadStackSize, limit.rlim_max);
    ::setrlimit(RLIMIT_STACK, &limit);
}

std::int64_t convertOnOneThread(std::istream& input, std::ostream& output, RuleSets& rules, SourceForm form)
{
    std::string line;
    EntryWriter writer;
    writer.stream = &output;
    PendingEntry entry;
    SourceEncoding source = startSourceEncoding(form, rules.source.unicode(), rules.cards);
    while (output && std::getline(input, line)) {
        if (!source.decided) {
            takeSourceLine(source, line.data(), line.size());
            if (source.decided)
                rules.source = source.encoding;
        }
        takeLine(line.data(), line.size(), entry, rules, writer);
    }
    finishEntries(entry, rules, writer);
    flush(writer);
    return entry.headwords;
}

} // namespace

ConvertOptions defaultConvertOptions()
{
    return {std::min(std::thread::hardware_concurrency(), 8u), 1 << 20};
}

std::int64_t convertEntries(std::istream& input, std::ostream& output, const Json::Value& rules,
                            const ConvertOptions& options, SourceForm form)
{
    // A failure inside a read, such as exhausted memory, must end the run instead of passing
    // for the end of the input.
    input.exceptions(input.exceptions() | std::ios::badbit);

    // Lines without rules cost little more than their copying, which one thread does fastest.
    if (options.workers >= 2 && hasAnyRule(rules)) {
        if (const std::optional<std::int64_t> headwords = convertOnWorkers(input, output, rules, options, form))
            return *headwords;
    }
    if (hasAnyRule(rules))
        allowStackForRules();
    RuleSets ruleSets = prepareRuleSets(rules);
    return convertOnOneThread(input, output, ruleSets, form);
}
