#pragma once

#include "rules/applyrules.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One match of a rule in the text it was applied to, and what replaced it.
struct RuleMatch {
    TextIndex start = 0;
    TextIndex length = 0;
    QString replacement;
    // The match and its replacement as shown: where the replacement puts back a long group of
    // the match, each is cut where that group stands, to be shown as "…" in both, so that what
    // changed stands out.
    QStringList shownMatch;
    QStringList shownReplacement;
};

// The matches of `rule` in `before`, found as the rule's searches find them, each with its
// replacement; none when they don't make `after` of `before`, the text that applying the rule
// made (as where the searches of a rule with back-references see the text already rewritten),
// so that what is shown is always what the rule did.
std::optional<std::vector<RuleMatch>> ruleMatches(const PreparedRule& rule, const QString& before,
                                                  const QString& after);
