#include "rules/check.h"
#include "rules/likelymistakes.h"
#include "rulestool/commands.h"
#include "rulestool/findings.h"
#include "rulestool/ruleprofile.h"
#include "rulestool/sourcereading.h"

#include <algorithm>
#include <cstring>

namespace {

bool foundAlready(const std::vector<Finding>& findings, const RuleProfile& rule, const char* code)
{
    return std::any_of(findings.begin(), findings.end(), [&](const Finding& finding) {
        return finding.ruleSet == rule.ruleSet && finding.rule == rule.number && std::strcmp(finding.code, code) == 0;
    });
}

// A note for each rule that never matched converting the source, or a warning for one without a
// kind that reads as a regular expression, which was then most likely meant.
void addNeverMatched(const LoadedRuleFile& rules, const std::string& sourcePath, std::vector<Finding>& findings)
{
    const SourceProfile profile = profileSource(rules.document, sourcePath);
    std::vector<Finding> never;
    for (const RuleProfile& rule : profile.rules) {
        if (rule.counts.matches != 0)
            continue;
        Finding finding;
        finding.line = ruleLine(rules.text, rules.document, rule.ruleSet, rule.number - 1);
        finding.column = ruleColumn(rules.text, rules.document, rule.ruleSet, rule.number - 1);
        finding.ruleSet = rule.ruleSet;
        finding.rule = rule.number;
        if (readsAsRegexp(rule.rule)) {
            if (foundAlready(findings, rule, "plain-text-like-regexp"))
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
    std::vector<Finding> found = checkRuleFile(rules.text, rules.document);
    std::vector<FileFinding> findings;
    if (!sourcePath.empty()) {
        SourceReading reading = readSourceEncoding(rules.document, sourcePath);
        if (!options.json)
            out << sourcePath << ": " << reading.description << '\n';
        findings = std::move(reading.findings);
        addNeverMatched(rules, sourcePath, found);
        std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
    }
    for (Finding& finding : found)
        findings.push_back({rules.path, std::move(finding)});
    return reportFindings(rules.path, findings, options, out);
}
