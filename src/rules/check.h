#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The analysis of a rule file for `tarvolex-rules check`: the mistakes that the converter passes
// over in silence, each told where it stands in the rule file.

struct Finding {
    // The line of the rule file where the member or the rule starts, counted from 1.
    std::int64_t line = 0;
    // The rule set's key and the rule's number, counted from 1, when the finding is about a rule.
    const char* ruleSet = nullptr;
    unsigned rule = 0;
    std::string message;
};

// The findings about the rule document parsed from `text`, in the order of the rule file:
// - a member that the tool doesn't know and whose name doesn't start with "_" (the author's
//   own), with the known one closest to it;
// - a kind that is not "regexp" but close to it ("regex", "Regexp", "regexp "), so that the rule
//   is plain text;
// - a regular expression that is not valid, with QRegExp's words for what is wrong;
// - a pattern that matches the empty text, with a replacement that is then inserted everywhere,
//   unless it is anchored ("^" at its start or "$" at its end), where that is the point;
// - "\0" and back-references to groups the pattern doesn't have, and "\12" where the pattern has
//   group 12: a back-reference is one digit;
// - the minimal flag on a plain-text rule;
// - a rule that is the same as an earlier one of its set;
// - without "unicode": true, the places where a regular expression judges bytes of multi-byte
//   letters one by one (bytetraps.h);
// - an example that is not {"source": "...", "expected": "..."}.
std::vector<Finding> checkRuleFile(const std::string& text, const Json::Value& document);

// Where the lines of a rule file's text start, found in one pass, so that the line of each of
// many offsets is found without reading the text again. LF, CR LF and a lone CR each end a line,
// as the JSON reader counts them.
struct LineStarts {
    // The offset after each line end, in order.
    std::vector<std::size_t> afterEnds;
};

LineStarts findLineStarts(const std::string& text);

// The line that the byte at `offset` stands on, counted from 1.
std::int64_t lineAt(const LineStarts& lines, std::ptrdiff_t offset);

// The line where rule `index` (from 0) of the rule set under `key` starts.
std::int64_t ruleLine(const LineStarts& lines, const Json::Value& document, const char* key, unsigned index);

// The finding as one line: "path:line: " then, for a rule, its set and number, then the message.
std::string describeFinding(const std::string& path, const Finding& finding);
