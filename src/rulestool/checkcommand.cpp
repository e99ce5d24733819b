#include "convert/convert.h"
#include "rules/check.h"
#include "rulestool/commands.h"
#include "rulestool/ruleprofile.h"

namespace {

void addNeverMatched(const LoadedRuleFile& rules, const std::string& sourcePath, std::vector<Finding>& findings)
{
    const SourceProfile profile = profileSource(rules.document, sourcePath);
    for (const RuleProfile& rule : profile.rules) {
        if (rule.counts.matches != 0)
            continue;
        findings.push_back({ruleLine(rules.lines, rules.document, rule.ruleSet, rule.number - 1), rule.ruleSet,
                            rule.number, "never matched converting " + sourcePath});
    }
}

} // namespace

bool checkCommand(const LoadedRuleFile& rules, const std::string& sourcePath, std::ostream& out)
{
    std::vector<Finding> findings;
    // QRegExp validates the patterns with the stack that the converter gives their rules.
    runWithRuleStack(rules.document, [&] { findings = checkRuleFile(rules.text, rules.document); });
    if (!sourcePath.empty())
        addNeverMatched(rules, sourcePath, findings);
    for (const Finding& finding : findings)
        out << describeFinding(rules.path, finding) << '\n';
    if (findings.empty())
        out << rules.path << ": no findings\n";
    else
        out << findings.size() << (findings.size() == 1 ? " finding\n" : " findings\n");
    return findings.empty();
}
