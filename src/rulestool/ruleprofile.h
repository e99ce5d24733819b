#pragma once

#include "rules/ruleobserver.h"
#include "rules/rulefile.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

// One rule's work over a whole source.
struct RuleProfile {
    const char* ruleSet = nullptr;
    // Counted from 1.
    unsigned number = 0;
    Rule rule;
    // How its matches are searched (searchKind in applyrules.h).
    const char* search = nullptr;
    RuleCounts counts;
};

struct SourceProfile {
    // Every rule of the three rule sets, in the rule file's order.
    std::vector<RuleProfile> rules;
    std::int64_t entryLines = 0;
    std::int64_t nanoseconds = 0;
};

// Converts the source at `sourcePath` with the rules of `document` as the converter does, on one
// thread and without writing the entry lines anywhere, and tells what each rule did.
SourceProfile profileSource(const Json::Value& document, const std::string& sourcePath);
