#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The analysis of a rule file for `tarvolex-rules check`: the mistakes that the converter passes
// over in silence, each told where it stands in the rule file.

// How sure a finding is that the rule file doesn't do what its author meant: an error where the
// rule can't do what it says (an invalid expression, a missing group, an unknown member), a
// warning where it likely doesn't, a note where it may be fine (a rule that never matched a
// source).
enum class Severity { error, warning, note };

// "error", "warning" or "note".
const char* severityName(Severity severity);

struct Finding {
    // The line of the rule file where the member or the rule starts, counted from 1.
    std::int64_t line = 0;
    // The rule set's key and the rule's number, counted from 1, when the finding is about a rule.
    const char* ruleSet = nullptr;
    unsigned rule = 0;
    std::string message;
    Severity severity = Severity::warning;
    // A short name of the kind of finding, the same for every finding of that kind
    // ("invalid-regexp"), for tools that read the findings.
    const char* code = "";
    // What to write instead, where the finding can tell (add "regexp"); empty where not.
    std::string hint;
    // The byte of that line where the member or the rule starts, counted from 1, as the JSON
    // reader counts its columns.
    std::int64_t column = 0;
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
// - the likely mistakes of valid rules (likelymistakes.h): a plain-text rule without a kind
//   that reads as a regular expression, a DSL tag written as a class, "$1" for "\1", a rule of
//   the translation block that takes its final line feed;
// - without "unicode": true, the places where a regular expression judges bytes of multi-byte
//   letters one by one (bytetraps.h);
// - an example that is not {"source": "...", "expected": "..."}.
// Each has its severity, a code naming its kind and, where it can tell, a hint.
std::vector<Finding> checkRuleFile(const std::string& text, const Json::Value& document);

// Where the lines of a rule file's text start, found in one pass, so that the line and column of
// each of many offsets are found without reading the text again. LF, CR LF and a lone CR each
// end a line, as the JSON reader counts them.
struct LineStarts {
    // The offset after each line end, in order.
    std::vector<std::size_t> afterEnds;
};

LineStarts findLineStarts(const std::string& text);

// The line that the byte at `offset` stands on, counted from 1.
std::int64_t lineAt(const LineStarts& lines, std::ptrdiff_t offset);

// The line where rule `index` (from 0) of the rule set under `key` starts.
std::int64_t ruleLine(const LineStarts& lines, const Json::Value& document, const char* key, unsigned index);

// The column of the byte at `offset` in the line it stands on, counted from 1 in bytes.
std::int64_t columnAt(const LineStarts& lines, std::ptrdiff_t offset);

// The column where rule `index` (from 0) of the rule set under `key` starts.
std::int64_t ruleColumn(const LineStarts& lines, const Json::Value& document, const char* key, unsigned index);

// The finding as one line: "path:line:column: severity: " then, for a rule, its set and number,
// then the message and, if there is one, "; hint: " and the hint.
std::string describeFinding(const std::string& path, const Finding& finding);
