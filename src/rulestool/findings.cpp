/*
 * Turns findings into text lines or JSON lines and decides whether a run counts as clear.
 * reportFindings goes through the list once, writing each finding and counting it by severity on
 * the way. In the JSON form a finding passes through findingObject and then writeJsonLine. The
 * counts afterwards serve both the closing text line and the returned verdict.
 */
#include "rulestool/findings.h"

#include <json/writer.h>

#include <memory>

FileFinding sourceLineFinding(const SourceLineFailure& failure, const std::string& sourcePath)
{
    Finding finding;
    finding.line = failure.line;
    finding.column = 1;
    finding.severity = Severity::error;
    finding.code = failure.code;
    finding.message = failure.finding;
    return {failure.source.empty() ? sourcePath : failure.source, finding};
}

Json::Value findingObject(const FileFinding& found)
{
    const Finding& finding = found.finding;
    Json::Value object(Json::objectValue);
    object["file"] = found.path;
    object["line"] = Json::Int64(finding.line);
    object["column"] = Json::Int64(finding.column);
    // A finding about no rule has a null ruleSet; both keys are still written, as null, so that
    // objects keep the same keys.
    object["rule_set"] = finding.ruleSet == nullptr ? Json::Value() : Json::Value(finding.ruleSet);
    object["rule"] = finding.ruleSet == nullptr ? Json::Value() : Json::Value(finding.rule);
    object["severity"] = severityName(finding.severity);
    object["code"] = finding.code;
    object["message"] = finding.message;
    object["hint"] = finding.hint;
    return object;
}

void writeJsonLine(std::ostream& out, const Json::Value& value)
{
    // Empty indentation keeps line breaks out of the value, so the newline added after it is what
    // parts two values.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(value, &out);
    out << '\n';
}

std::string counted(std::size_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool reportFindings(const std::string& rulesPath, const std::vector<FileFinding>& findings,
                    const ReportOptions& options, std::ostream& out)
{
    // Indexed by the number of the Severity, so the return below relies on notes being at 2.
    std::size_t bySeverity[3] = {};
    for (const FileFinding& found : findings) {
        ++bySeverity[static_cast<int>(found.finding.severity)];
        if (options.json)
            writeJsonLine(out, findingObject(found));
        else
            out << describeFinding(found.path, found.finding) << '\n';
    }
    if (!options.json) {
        if (findings.empty()) {
            out << rulesPath << ": no findings\n";
        } else {
            std::string kinds;
            // Severities without findings are left out: two errors and a note give "3 findings (2
            // errors, 1 note)".
            for (const Severity severity : {Severity::error, Severity::warning, Severity::note}) {
                const std::size_t count = bySeverity[static_cast<int>(severity)];
                if (count != 0)
                    kinds += (kinds.empty() ? "" : ", ") + counted(count, severityName(severity));
            }
            out << counted(findings.size(), "finding") << " (" << kinds << ")\n";
        }
    }
    return bySeverity[0] + bySeverity[1] == 0 && (!options.strict || bySeverity[2] == 0);
}
