#pragma once

#include "rules/applyrules.h"

#include <json/value.h>

// The three rule sets of a rule document, as one thread applies them: their rules are prepared
// once and shared by every thread, each with QRegExp objects of its own (see PreparedRules).
struct RuleSets {
    PreparedRules word;
    PreparedRules line;
    PreparedRules block;
};

// With "unicode" true in the document, the rules' strings are read as UTF-8 characters and the
// rules work on characters (see text.h); otherwise on bytes.
RuleSets prepareRuleSets(const Json::Value& document);

// The rule sets of `prepared` for the thread that calls it (see shareRules).
RuleSets shareRuleSets(const RuleSets& prepared);

// True when any of the three rule sets holds a rule.
bool hasAnyRule(const Json::Value& document);

// The regular expression of the document's rules that nests its groups deepest: how deep, and
// which rule it is, numbered from 1 in the set under `ruleSet`. A nesting of 0 and no rule when
// there is none.
struct DeepestPattern {
    int nesting = 0;
    const char* ruleSet = nullptr;
    unsigned rule = 0;
};

DeepestPattern deepestPattern(const Json::Value& document);
