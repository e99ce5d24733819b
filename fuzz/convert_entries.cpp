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
    std::istringstream input(source);
    std::ostringstream output;
    std::int64_t headwords = 0;
    try {
        headwords = convertEntries(input, output, document, ConvertOptions{1, 1 << 20});
    } catch (const std::length_error&) {
        return 0;
    }
    const std::string written = output.str();
    // Spread over threads, a batch for every entry: the same bytes and count.
    std::istringstream inputAgain(source);
    std::ostringstream outputAgain;
    require(convertEntries(inputAgain, outputAgain, document, ConvertOptions{2, 1}) == headwords,
            "the count is the same on worker threads");
    require(outputAgain.str() == written, "the output is the same on worker threads");
    const auto lines = std::count(source.begin(), source.end(), '\n') + 1;
    require(headwords >= 0 && headwords <= lines, "each headword is a line of the input");
    require(headwords > 0 || written.empty(), "nothing is written without a headword");
    for (std::size_t lf = written.find('\n'); lf != std::string::npos; lf = written.find('\n', lf + 1))
        require(lf > 0 && written[lf - 1] == '\r', "every line end written is CR LF");
    return 0;
}
