/*
 * Turns the parsed rule document into three prepared rule sets and answers two questions about its
 * raw rules. Preparing picks one encoding for all three sets, and sharing then derives a further
 * RuleSets from the prepared one. The two queries read the JSON directly, so they need no prepared
 * rules.
 */
#include "rules/rulesets.h"

#include "rules/patternlimits.h"
#include "rules/rulefile.h"

namespace {

constexpr const char* ruleSetKeys[] = {wordRulesKey, lineRulesKey, blockRulesKey};

PreparedRules prepareRuleSet(const Json::Value& document, const char* key, const TextEncoding& encoding)
{
    PreparedRules prepared = prepareRules(ruleSet(document, key), encoding);
    prepared.key = key;
    return prepared;
}

} // namespace

RuleSets prepareRuleSets(const Json::Value& document)
{
    // The rule file is UTF-8, whatever the source's encoding.
    const TextEncoding encoding = readsUnicode(document) ? utf8Encoding() : TextEncoding();
    // The values fill RuleSets by position, so their order must match its members: word, line,
    // block.
    return {prepareRuleSet(document, wordRulesKey, encoding), prepareRuleSet(document, lineRulesKey, encoding),
            prepareRuleSet(document, blockRulesKey, encoding)};
}

RuleSets shareRuleSets(const RuleSets& prepared)
{
    return {shareRules(prepared.word), shareRules(prepared.line), shareRules(prepared.block)};
}

bool hasAnyRule(const Json::Value& document)
{
    for (const char* key : ruleSetKeys) {
        const Json::Value& rules = ruleSet(document, key);
        // An absent set comes back as a null value, which is no array and is passed over.
        if (rules.isArray() && rules.size() > 0)
            return true;
    }
    return false;
}

DeepestPattern deepestPattern(const Json::Value& document)
{
    DeepestPattern deepest;
    for (const char* key : ruleSetKeys) {
        const Json::Value& rules = ruleSet(document, key);
        if (!rules.isArray())
            continue;
        for (Json::ArrayIndex i = 0; i < rules.size(); ++i) {
            const Rule rule = readRule(rules, i);
            if (rule.kind != "regexp")
                continue;
            const int nesting = patternExtent(rule.pattern).nesting;
            // Strictly greater, so the first of equals wins: nestings 0, 3, 3 in one set give rule
            // 2.
            if (nesting > deepest.nesting)
                deepest = {nesting, key, i + 1};
        }
    }
    return deepest;
}
