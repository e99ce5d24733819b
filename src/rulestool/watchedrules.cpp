/*
 * Prepares the rule sets, then points each at its own observer.
 */
#include "rulestool/watchedrules.h"

WatchedRules::WatchedRules(const Json::Value& document) : sets(prepareRuleSets(document))
{
    sets.word.observer = &word;
    sets.line.observer = &line;
    sets.block.observer = &block;
}
