#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// What `tarvolex-rules` learns of a rule set's rules as they are applied, to trace and profile
// them. The converter attaches none, and its rules then run as if this did not exist.

// One rule's work so far.
struct RuleCounts {
    // The time spent applying the rule.
    std::int64_t nanoseconds = 0;
    // The texts the rule was applied to, those it changed, and the matches it replaced.
    std::int64_t texts = 0;
    std::int64_t changed = 0;
    std::int64_t matches = 0;
};

struct RuleSetObserver {
    // One for each rule of the set, in its order; grown to the set's size as it is applied.
    std::vector<RuleCounts> counts;
    // When set, called with the text before the set's rules rewrite it (unless the set has none).
    std::function<void(const QString& text)> beforeRules;
    // When set, called after the rule numbered `rule` from 0 has turned `before` into `after`.
    std::function<void(std::size_t rule, const QString& before, const QString& after)> ruleChanged;
};
