#pragma once

#include <json/value.h>

#include <cstddef>
#include <string>
#include <vector>

// The rule file's member that holds its examples: an array of {"source": "...", "expected": "..."},
// a DSL fragment and the entry lines that the rules make of it, line ends as LF. The converter
// ignores it as it ignores every member it doesn't know; `tarvolex-rules test` converts each
// source and compares.
inline constexpr const char* examplesKey = "examples";

struct Example {
    std::string source;
    std::string expected;
    // Why the example can't be used, such as a member that is not a string; empty when it can.
    std::string fault;
    // Where the example starts in the rule file's text, in bytes.
    std::ptrdiff_t offset = 0;
};

// The examples of a rule document, in their order. A member "examples" that is not an array gives
// one example with its fault.
std::vector<Example> readExamples(const Json::Value& document);
