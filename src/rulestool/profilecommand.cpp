/*
 * Prints a table of what each rule cost while a source was converted, slowest first, with a total
 * row at the end. The figures come from profileSource; here they are sorted, summed, turned into
 * milliseconds and percentages, and laid out by row.
 */
#include "rulestool/commands.h"
#include "rulestool/display.h"
#include "rulestool/ruleprofile.h"

#include <algorithm>
#include <cstdio>

namespace {

// The widths here must match those of the header in profileCommand. The fixed cells go through a
// buffer that snprintf cuts at its size, while the rule is appended outside it, so a long pattern
// is shown whole.
std::string row(double milliseconds, double share, const std::string& texts, const std::string& changed,
                const std::string& matches, const std::string& search, const std::string& rule)
{
    char cells[128];
    std::snprintf(cells, sizeof cells, "%10.3f %6.1f %10s %10s %10s  %-22s  ", milliseconds, share, texts.c_str(),
                  changed.c_str(), matches.c_str(), search.c_str());
    return cells + rule + "\n";
}

} // namespace

bool profileCommand(const LoadedRuleFile& rules, const std::string& sourcePath, std::ostream& out)
{
    SourceProfile profile = profileSource(rules.document, sourcePath);
    // A stable sort leaves rules with equal times in the order of the rule file.
    std::stable_sort(profile.rules.begin(), profile.rules.end(), [](const RuleProfile& a, const RuleProfile& b) {
        return a.counts.nanoseconds > b.counts.nanoseconds;
    });
    std::int64_t total = 0;
    for (const RuleProfile& rule : profile.rules)
        total += rule.counts.nanoseconds;
    // With no time measured the share is 0 rather than a division by zero. A rule with 2,500,000
    // of 10,000,000 ns gets 25.0, and its row shows 2.500 ms.
    const auto share = [total](std::int64_t nanoseconds) {
        return total == 0 ? 0.0 : 100.0 * static_cast<double>(nanoseconds) / static_cast<double>(total);
    };
    char header[128];
    std::snprintf(header, sizeof header, "%10s %6s %10s %10s %10s  %-22s  %s\n", "ms", "%", "texts", "changed",
                  "matches", "search", "rule");
    out << header;
    for (const RuleProfile& rule : profile.rules) {
        out << row(static_cast<double>(rule.counts.nanoseconds) / 1e6, share(rule.counts.nanoseconds),
                   std::to_string(rule.counts.texts), std::to_string(rule.counts.changed),
                   std::to_string(rule.counts.matches), rule.search,
                   std::to_string(rule.number) + " of \"" + rule.ruleSet + "\" " + displayedRule(rule.rule));
    }
    // The first cell sums the rules' own times, while the closing text gives the time of the whole
    // conversion, in whole milliseconds with the fraction dropped.
    out << row(static_cast<double>(total) / 1e6, share(total), "", "", "", "",
               "total of " + std::to_string(profile.rules.size()) + " rules; converting " +
                   std::to_string(profile.entryLines) + " entry lines took " +
                   std::to_string(profile.nanoseconds / 1000000) + " ms");
    return true;
}
