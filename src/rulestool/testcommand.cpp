#include "convert/convert.h"
#include "rules/check.h"
#include "rules/examples.h"
#include "rulestool/commands.h"
#include "rulestool/display.h"
#include "rulestool/findings.h"

#include <sstream>

namespace {

// Entry lines with their line ends as LF, as the examples write them.
std::string withLfLineEnds(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lines += text[i];
    }
    return lines;
}

// The entry lines that the converter writes from `source`.
std::string convertExample(const Json::Value& document, const std::string& source)
{
    std::istringstream input(source);
    std::ostringstream output;
    convertEntries(input, output, document, {1, std::size_t(1) << 20});
    return output.str();
}

// Each line of `text` indented, control characters but its line ends shown as escapes.
void showLines(std::ostream& out, const char* heading, const std::string& text)
{
    out << "  " << heading << ":\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line = std::string_view(text).substr(start, end - start);
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        out << "    " << displayed(line) << '\n';
        start = end;
    }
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
    for (std::size_t i = 0; i < examples.size(); ++i) {
        const Example& example = examples[i];
        Finding finding;
        finding.line = lineAt(rules.text, example.offset);
        finding.column = columnAt(rules.text, example.offset);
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
        const std::string written = withLfLineEnds(convertExample(rules.document, example.source));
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
        showLines(out, "expected", expected);
        showLines(out, "written", written);
    }
    if (options.json)
        return failing == 0;
    if (failing == 0)
        out << examples.size() << (examples.size() == 1 ? " example" : " examples") << ", all as expected\n";
    else
        out << examples.size() << (examples.size() == 1 ? " example, " : " examples, ") << failing << " failing\n";
    return failing == 0;
}
