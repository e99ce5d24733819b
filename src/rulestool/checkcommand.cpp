#include "convert/includes.h"
#include "rules/check.h"
#include "rulestool/commands.h"
#include "rulestool/ruleprofile.h"

namespace {

// Each rule that never matched converting the source; or, where a line of the source stops the
// conversion (a comment never closed, an include that can't be read), that line instead, named
// "path:line: " after the source or the included file it stands in.
void addSourceFindings(const LoadedRuleFile& rules, const std::string& sourcePath, std::vector<Finding>& findings,
                       std::vector<std::string>& sourceFindings)
{
    SourceProfile profile;
    try {
        profile = profileSource(rules.document, sourcePath);
    } catch (const SourceLineFailure& failure) {
        sourceFindings.push_back((failure.source.empty() ? sourcePath : failure.source) + ":" +
                                 std::to_string(failure.line) + ": " + failure.finding);
        return;
    }
    for (const RuleProfile& rule : profile.rules) {
        if (rule.counts.matches != 0)
            continue;
        findings.push_back({ruleLine(rules.text, rules.document, rule.ruleSet, rule.number - 1), rule.ruleSet,
                            rule.number, "never matched converting " + sourcePath});
    }
}

} // namespace

bool checkCommand(const LoadedRuleFile& rules, const std::string& sourcePath, std::ostream& out)
{
    std::vector<Finding> findings = checkRuleFile(rules.text, rules.document);
    std::vector<std::string> sourceFindings;
    if (!sourcePath.empty())
        addSourceFindings(rules, sourcePath, findings, sourceFindings);
    for (const Finding& finding : findings)
        out << describeFinding(rules.path, finding) << '\n';
    for (const std::string& finding : sourceFindings)
        out << finding << '\n';
    const std::size_t count = findings.size() + sourceFindings.size();
    if (count == 0)
        out << rules.path << ": no findings\n";
    else
        out << count << (count == 1 ? " finding\n" : " findings\n");
    return count == 0;
}
