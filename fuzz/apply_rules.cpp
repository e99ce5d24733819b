// Applies each rule set of an arbitrary rule file to an arbitrary text: the rule file's bytes,
// a NUL byte, then the text.
#include "fuzzing.h"

#include "referencerules.h"
#include "rules/applyrules.h"
#include "rules/rulefile.h"
#include "rules/text.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [ruleBytes, textBytes] = splitRulesAndText(data, size);
    Json::Value document;
    try {
        document = parseRuleFile(ruleBytes, "rules.cfg");
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (mayGrowTooLarge(document, textBytes.size()))
        return -1;
    for (const char* key : {wordRulesKey, lineRulesKey, blockRulesKey}) {
        QString text = textFromBytes(textBytes);
        QString preparedText = text;
        PreparedRules prepared = prepareRules(ruleSet(document, key));
        try {
            applyRulesPlainly(ruleSet(document, key), text);
            applyRules(prepared, preparedText);
        } catch (const std::length_error&) {
            continue;
        }
        for (const QChar c : text)
            require(c.unicode() <= 0xFF, "every character of a text stands for one byte");
        require(bytesFromText(text).size() == text.size(), "a text becomes one byte per character");
        require(preparedText == text, "prepared rules rewrite as the rules read afresh do");
        // A prepared rule set keeps nothing from one text to the next.
        QString again = textFromBytes(textBytes);
        applyRules(prepared, again);
        require(again == text, "prepared rules rewrite a text the same way twice");
    }
    return 0;
}
