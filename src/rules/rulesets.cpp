#include "rules/rulesets.h"

#include "rules/patternlimits.h"
#include "rules/rulefile.h"

namespace {

constexpr const char* ruleSetKeys[] = {wordRulesKey, lineRulesKey, blockRulesKey};

PreparedRules prepareRuleSet(const Json::Value& document, const char* key)
{
    PreparedRules prepared = prepareRules(ruleSet(document, key));
    prepared.key = key;
    return prepared;
}

} // namespace

RuleSets prepareRuleSets(const Json::Value& document)
{
    return {prepareRuleSet(document, wordRulesKey), prepareRuleSet(document, lineRulesKey),
            prepareRuleSet(document, blockRulesKey)};
}

bool hasAnyRule(const Json::Value& document)
{
    for (const char* key : ruleSetKeys) {
        const Json::Value& rules = ruleSet(document, key);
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
            if (nesting > deepest.nesting)
                deepest = {nesting, key, i + 1};
        }
    }
    return deepest;
}
