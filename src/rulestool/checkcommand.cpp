#include "convert/convert.h"
#include "convert/includes.h"
#include "rules/check.h"
#include "rules/likelymistakes.h"
#include "rulestool/commands.h"
#include "rulestool/findings.h"
#include "rulestool/labelreading.h"
#include "rulestool/ruleprofile.h"
#include "rulestool/sourcereading.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

namespace {

// A note for each rule that never matched converting the source, or a warning for one without a
// kind that reads as a regular expression, which was then most likely meant. Where a line of the
// source stops the conversion (a comment never closed, an include that can't be read or is
// refused), that line is an error instead, in the source or the included file it stands in.
void addNeverMatched(const LoadedRuleFile& rules, const std::string& sourcePath, std::vector<Finding>& findings,
                     std::vector<FileFinding>& sourceFindings)
{
    SourceProfile profile;
    try {
        profile = profileSource(rules.document, sourcePath);
    } catch (const SourceLineFailure& failure) {
        sourceFindings.push_back(sourceLineFinding(failure, sourcePath));
        return;
    }
    // The rules that check found to read as expressions already, by their set and number.
    std::set<std::pair<std::string_view, unsigned>> likeRegexp;
    for (const Finding& finding : findings) {
        if (finding.ruleSet != nullptr && std::strcmp(finding.code, "plain-text-like-regexp") == 0)
            likeRegexp.emplace(finding.ruleSet, finding.rule);
    }
    std::vector<Finding> never;
    for (const RuleProfile& rule : profile.rules) {
        if (rule.counts.matches != 0)
            continue;
        Finding finding;
        finding.line = ruleLine(rules.lines, rules.document, rule.ruleSet, rule.number - 1);
        finding.column = ruleColumn(rules.lines, rules.document, rule.ruleSet, rule.number - 1);
        finding.ruleSet = rule.ruleSet;
        finding.rule = rule.number;
        if (readsAsRegexp(rule.rule)) {
            if (likeRegexp.count({rule.ruleSet, rule.number}) != 0)
                continue;
            finding.severity = Severity::warning;
            finding.code = "plain-text-like-regexp";
            finding.message = "the rule has no kind, so its pattern is plain text, which never occurs converting " +
                              sourcePath + ", but it reads as a regular expression";
            finding.hint = "add \"regexp\" as the rule's third element";
        } else {
            finding.severity = Severity::note;
            finding.code = "never-matched";
            finding.message = "never matched converting " + sourcePath;
        }
        never.push_back(finding);
    }
    findings.insert(findings.end(), never.begin(), never.end());
}

} // namespace

bool checkCommand(const LoadedRuleFile& rules, const std::string& sourcePath, const ReportOptions& options,
                  std::ostream& out)
{
    std::vector<Finding> found;
    // QRegExp validates the patterns with the stack that the converter gives their rules.
    runWithRuleStack(rules.document, [&] { found = checkRuleFile(rules.text, rules.document); });
    std::vector<FileFinding> findings;
    if (!sourcePath.empty()) {
        SourceReading reading = readSourceEncoding(rules.document, sourcePath);
        if (!options.json)
            out << sourcePath << ": " << reading.description << '\n';
        findings = std::move(reading.findings);
        LabelReading labels = readLabels(rules.document, sourcePath);
        if (!options.json && !labels.description.empty())
            out << sourcePath << ": " << labels.description << '\n';
        findings.insert(findings.end(), labels.findings.begin(), labels.findings.end());
        runWithRuleStack(rules.document, [&] { addNeverMatched(rules, sourcePath, found, findings); });
        std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
    }
    for (Finding& finding : found)
        findings.push_back({rules.path, std::move(finding)});
    return reportFindings(rules.path, findings, options, out);
}
