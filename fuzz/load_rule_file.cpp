// Loads a rule file from arbitrary bytes and reads every rule of it.
#include "fuzzing.h"

#include "rules/rulefile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// Bytes that parse have each rule of the three sets read; a std::runtime_error has its wording
// checked, and any other exception escapes and ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value document;
    try {
        document = parseRuleFile(text, "rules.cfg");
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only there, so each rfind is a test for a
        // prefix.
        require(message.rfind("Failed to parse rules.cfg file\n", 0) == 0 ||
                    message.rfind("Wrong rule file rules.cfg: ", 0) == 0,
                "a rule file that can't be used says why");
        return 0;
    }
    for (const char* key : {wordRulesKey, lineRulesKey, blockRulesKey}) {
        const Json::Value& rules = ruleSet(document, key);
        // The type is tested before the size, since a JSON object has a size too but can't be
        // indexed by number.
        for (Json::ArrayIndex i = 0; rules.isArray() && i < rules.size(); ++i) {
            const Rule rule = readRule(rules, i);
            require(rule.pattern.find('\0') == std::string::npos &&
                        rule.replacement.find('\0') == std::string::npos &&
                        rule.kind.find('\0') == std::string::npos,
                    "a rule's texts end before a NUL byte");
        }
    }
    return 0;
}
