#pragma once

#include "rules/rulesets.h"

#include <json/value.h>

#include <array>
#include <cstddef>

// The three rule sets of a rule document, prepared as the converter prepares them, each watched
// by an observer of its own. Not to be moved: the rule sets point at their observers.
struct WatchedRules {
    explicit WatchedRules(const Json::Value& document);
    WatchedRules(const WatchedRules&) = delete;
    WatchedRules& operator=(const WatchedRules&) = delete;

    RuleSets sets;
    RuleSetObserver word;
    RuleSetObserver line;
    RuleSetObserver block;

    // The rule sets with their observers, in the order of the rule file's keys.
    std::array<PreparedRules*, 3> prepared() { return {&sets.word, &sets.line, &sets.block}; }
};
