#include "convert/convert.h"

#include "convert/entries.h"
#include "convert/workers.h"

#include <algorithm>
#include <string>
#include <thread>

namespace {

std::int64_t convertOnOneThread(std::istream& input, std::ostream& output, RuleSets& rules)
{
    std::string line;
    EntryWriter writer;
    writer.stream = &output;
    PendingEntry entry;
    while (output && std::getline(input, line))
        takeLine(line.data(), line.size(), entry, rules, writer);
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
                            const ConvertOptions& options)
{
    // A failure inside a read, such as exhausted memory, must end the run instead of passing
    // for the end of the input.
    input.exceptions(input.exceptions() | std::ios::badbit);

    // Lines without rules cost little more than their copying, which one thread does fastest.
    if (options.workers >= 2 && hasAnyRule(rules)) {
        if (const std::optional<std::int64_t> headwords = convertOnWorkers(input, output, rules, options))
            return *headwords;
    }
    RuleSets ruleSets = prepareRuleSets(rules);
    return convertOnOneThread(input, output, ruleSets);
}
