// Converts arbitrary DSL bytes with an arbitrary rule file, in memory: the rule file's bytes, a
// NUL byte, then the DSL source.
#include "fuzzing.h"

#include "convert/convert.h"
#include "rules/rulefile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// What one conversion gave: its entry lines, and its count or the message it failed with.
struct Outcome {
    std::string written;
    std::int64_t headwords = 0;
    std::string failure;
    bool tooLong = false;
};

Outcome convertOnce(const std::string& source, const Json::Value& document, const ConvertOptions& options)
{
    std::istringstream input(source);
    std::ostringstream output;
    Outcome outcome;
    try {
        outcome.headwords = convertEntries(input, output, document, options);
    } catch (const std::length_error&) {
        outcome.tooLong = true;
    } catch (const SourceLineFailure& failure) {
        // A comment never closed or an include that can't be read: a message, not a fault.
        outcome.failure = failure.what();
        outcome.headwords = -1;
    }
    outcome.written = output.str();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [ruleBytes, source] = splitRulesAndText(data, size);
    Json::Value document;
    try {
        document = parseRuleFile(ruleBytes, "rules.cfg");
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::size_t textSize = readsDslCards(document) ? sizeWithHeadwords(source) : source.size();
    if (mayGrowTooLarge(document, textSize))
        return -1;
    const Outcome once = convertOnce(source, document, ConvertOptions{1, 1 << 20});
    if (once.tooLong)
        return 0;
    // Spread over threads, a batch for every entry: the same bytes, count and failure.
    const Outcome spread = convertOnce(source, document, ConvertOptions{2, 1});
    require(spread.failure == once.failure, "the same failure on worker threads");
    require(spread.headwords == once.headwords, "the count is the same on worker threads");
    require(spread.written == once.written, "the output is the same on worker threads");
    const std::int64_t headwords = once.headwords;
    const std::string& written = once.written;
    const auto lines = std::count(source.begin(), source.end(), '\n') + 1;
    require(headwords <= lines, "each headword is a line of the input");
    require(headwords != 0 || written.empty(), "nothing is written without a headword");
    for (std::size_t lf = written.find('\n'); lf != std::string::npos; lf = written.find('\n', lf + 1))
        require(lf > 0 && written[lf - 1] == '\r', "every line end written is CR LF");
    return 0;
}
