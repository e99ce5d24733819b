/*
 * Reads a rule file once and makes its line starts and its document from that one text.
 */
#include "rules/rulefile.h"
#include "rulestool/commands.h"

LoadedRuleFile loadRuleFileWithText(const std::string& path)
{
    LoadedRuleFile rules;
    rules.path = path;
    rules.text = readRuleFile(path);
    rules.lines = findLineStarts(rules.text);
    rules.document = parseRuleFile(rules.text, path);
    return rules;
}
