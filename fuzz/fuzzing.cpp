#include "fuzzing.h"

#include "rules/patternlimits.h"
#include "rules/rulefile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Texts are kept below this many characters.
constexpr double growthLimit = 1 << 22;

// The back-references \1 to \9 in a replacement, read left to right.
int backReferences(const std::string& replacement)
{
    int count = 0;
    for (std::size_t i = 0; i + 1 < replacement.size(); ++i) {
        if (replacement[i] == '\\' && replacement[i + 1] >= '1' && replacement[i + 1] <= '9') {
            ++count;
            ++i;
        }
    }
    return count;
}

// The longest text that `rules` can make of `n` characters. A regular expression may match
// nothing, and so put its replacement's other characters at each of n + 1 places, while its
// back-references repeat at most the whole text; a plain pattern of p characters matches at
// most n / p times.
double grown(const Json::Value& rules, double n)
{
    if (!rules.isArray())
        return n;
    for (Json::ArrayIndex i = 0; i < rules.size() && n <= growthLimit; ++i) {
        const Rule rule = readRule(rules, i);
        // readRule ends the texts before a NUL byte, so each byte is a character.
        const double replacement = static_cast<double>(rule.replacement.size());
        const double pattern = static_cast<double>(rule.pattern.size());
        if (rule.kind == "regexp") {
            const double references = backReferences(rule.replacement);
            n += (n + 1) * (replacement - 2 * references) + n * references;
        } else if (pattern == 0) {
            n += (n + 1) * replacement;
        } else if (replacement > pattern) {
            n += std::floor(n / pattern) * (replacement - pattern);
        }
    }
    return n;
}

} // namespace

std::pair<std::string, std::string> splitRulesAndText(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    if (nul == std::string::npos)
        return {input, std::string()};
    return {input.substr(0, nul), input.substr(nul + 1)};
}

bool mayGrowTooLarge(const Json::Value& document, std::size_t textSize)
{
    const double n = static_cast<double>(textSize);
    // Each line of a block gains its own n + 1 places, hence twice the text.
    const double lines = grown(ruleSet(document, lineRulesKey), 2 * n);
    const double block = grown(ruleSet(document, blockRulesKey), lines + n);
    const double word = grown(ruleSet(document, wordRulesKey), 2 * n);
    return std::max(block, word) > growthLimit;
}

bool needsMuchMatchMemory(const std::string& pattern)
{
    const std::int64_t integers = matchWorkingMemory(patternExtent(pattern));
    return integers > std::int64_t(1) << 24 && integers <= maxMatchWorkingMemory;
}

std::size_t sizeWithHeadwords(const std::string& source)
{
    std::size_t longestLine = 0;
    std::size_t tildes = 0;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= source.size(); ++i) {
        if (i == source.size() || source[i] == '\n') {
            longestLine = std::max(longestLine, i - lineStart);
            lineStart = i + 1;
        } else if (source[i] == '~') {
            ++tildes;
        }
    }
    return source.size() + tildes * longestLine;
}

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}
