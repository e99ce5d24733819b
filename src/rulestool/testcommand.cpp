#include "convert/convert.h"
#include "rules/check.h"
#include "rules/examples.h"
#include "rulestool/commands.h"
#include "rulestool/display.h"
#include "rulestool/findings.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

// Entry lines with their line ends as LF, as the examples write them.
std::string withLfLineEnds(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc", so a stray CR
        // still counts as a difference.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lines += text[i];
    }
    return lines;
}

// The entry lines that the converter writes from `source`, with the rule sets prepared once for
// every example.
std::string convertExample(const Json::Value& document, RuleSets& sets, const std::string& source)
{
    std::istringstream input(source);
    std::ostringstream output;
    convertWithRuleSets(input, output, document, sets, SourceForm::plain, SourceIncludes());
    return output.str();
}

// Each line of `text` indented, control characters but its line ends shown as escapes.
void showLines(std::ostream& out, const char* heading, const std::string& text)
{
    out << "  " << heading << ":\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The end lies just past the LF, or at the end of the text for a last line without one, so
        // each pass moves forward. "a\n\nb" gives a, an empty line and b, and a final LF adds no
        // empty line.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line = std::string_view(text).substr(start, end - start);
        // The LF is taken off before displayed sees the line, which would write it out as an
        // escape.
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        out << "    " << displayed(line) << '\n';
        start = end;
    }
}

// Each line of `text` indented, with its line end and every invisible character shown, and under
// the line that holds byte `differs` a mark at that byte: where it first differs from the other
// text.
void showLinesAndDifference(std::ostream& out, const char* heading, const std::string& text, std::size_t differs)
{
    out << "  " << heading << ":\n";
    std::size_t start = 0;
    do {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line = std::string_view(text).substr(start, end - start);
        out << "    " << displayedVisibly(line) << '\n';
        if (differs >= start && (differs < end || end == text.size())) {
            const std::string shown = displayedVisibly(line.substr(0, differs - start));
            const auto column = std::count_if(shown.begin(), shown.end(),
                                              [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
            out << "    " << std::string(static_cast<std::size_t>(column), ' ') << "^\n";
        }
        start = end;
    } while (start < text.size());
}

// The first byte where `a` and `b` differ, at the start of its UTF-8 character.
std::size_t firstDifference(const std::string& a, const std::string& b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const auto continues = [](const std::string& text, std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    while (at > 0 && (continues(a, at) || continues(b, at)))
        --at;
    return at;
}

// Converts each example with the rule sets prepared once and shows each that fails; how many did.
std::size_t testExamples(const LoadedRuleFile& rules, const std::vector<Example>& examples,
                         const ReportOptions& options, std::ostream& out)
{
    RuleSets sets = prepareRuleSets(rules.document);
    std::size_t failing = 0;
    for (std::size_t i = 0; i < examples.size(); ++i) {
        const Example& example = examples[i];
        Finding finding;
        finding.line = lineAt(rules.lines, example.offset);
        finding.column = columnAt(rules.lines, example.offset);
        finding.severity = Severity::error;
        const std::string where = rules.path + ":" + std::to_string(finding.line) + ":" +
                                  std::to_string(finding.column) + ": example " + std::to_string(i + 1);
        if (!example.fault.empty()) {
            ++failing;
            finding.code = "bad-example";
            finding.message = "example " + std::to_string(i + 1) + ": " + example.fault;
            if (options.json)
                writeJsonLine(out, findingObject({rules.path, finding}));
            else
                out << where << ": " << example.fault << '\n';
            continue;
        }
        const std::string written = withLfLineEnds(convertExample(rules.document, sets, example.source));
        const std::string expected = withLfLineEnds(example.expected);
        if (written == expected)
            continue;
        ++failing;
        if (options.json) {
            finding.code = "example-differs";
            finding.message = "example " + std::to_string(i + 1) + " differs";
            Json::Value object = findingObject({rules.path, finding});
            object["source"] = example.source;
            object["expected"] = expected;
            object["written"] = written;
            writeJsonLine(out, object);
            continue;
        }
        out << where << " differs\n";
        showLines(out, "source", example.source);
        const std::size_t differs = firstDifference(expected, written);
        showLinesAndDifference(out, "expected", expected, differs);
        showLinesAndDifference(out, "written", written, differs);
    }
    return failing;
}

} // namespace

bool testCommand(const LoadedRuleFile& rules, const ReportOptions& options, std::ostream& out)
{
    const std::vector<Example> examples = readExamples(rules.document);
    if (examples.empty()) {
        if (!options.json)
            out << rules.path << ": no examples\n";
        return true;
    }
    std::size_t failing = 0;
    runWithRuleStack(rules.document, [&] { failing = testExamples(rules, examples, options, out); });
    if (options.json)
        return failing == 0;
    if (failing == 0)
        out << examples.size() << (examples.size() == 1 ? " example" : " examples") << ", all as expected\n";
    else
        out << examples.size() << (examples.size() == 1 ? " example, " : " examples, ") << failing << " failing\n";
    return failing == 0;
}
