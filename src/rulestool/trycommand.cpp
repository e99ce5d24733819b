/*
 * Tries a single rule on a single text and prints the text, what the rule changed in it and the
 * result. The rule is wrapped as a rule set of one, so it goes through the same preparation and
 * application as a set of many. A faulty pattern throws before anything is printed.
 */
#include "rules/applyrules.h"
#include "rules/likelymistakes.h"
#include "rules/patternlimits.h"
#include "rulestool/commands.h"
#include "rulestool/display.h"
#include "rulestool/rulematches.h"

#include <stdexcept>

namespace {

// The rule as a rule set of one, as a rule file would hold it.
Json::Value ruleSetOf(const TriedRule& tried)
{
    Json::Value rule(Json::arrayValue);
    rule.append(tried.pattern);
    rule.append(tried.replacement);
    rule.append(tried.regexp ? "regexp" : "");
    rule.append(tried.minimal);
    Json::Value rules(Json::arrayValue);
    rules.append(rule);
    return rules;
}

} // namespace

bool tryCommand(const TriedRule& tried, std::ostream& out)
{
    if (tried.regexp) {
        const std::string fault = patternFault(tried.pattern);
        if (!fault.empty())
            throw std::runtime_error("The regular expression " + fault);
    }
    const TextEncoding encoding = tried.unicode ? utf8Encoding() : TextEncoding();
    PreparedRules prepared = prepareRules(ruleSetOf(tried), encoding);
    const PreparedRule& rule = prepared.rules->at(0);
    const QRegExp* expression = rule.regexp ? &prepared.expressions.at(static_cast<std::size_t>(rule.expression)) : nullptr;
    if (expression != nullptr && !expression->isValid()) {
        const std::string hint = invalidExpressionHint(tried.pattern);
        throw std::runtime_error("The regular expression is not valid (" + expression->errorString().toStdString() +
                                 ")" + (hint.empty() ? "" : "; hint: " + hint));
    }
    const QString before = textFromBytes(tried.text, encoding);
    // applyRules edits its text in place, so the original is kept for finding and showing the
    // matches.
    QString after = before;
    applyRules(prepared, after);
    const auto shown = [&encoding](const QString& text) { return displayed(bytesFromText(text, encoding)); };
    out << "text:    " << shown(before) << '\n';
    const std::optional<std::vector<RuleMatch>> matches = ruleMatches(rule, before, after);
    if (matches) {
        std::string marked;
        // Where the part of the original not yet shown begins; the matches must come in ascending
        // order without overlap. For \"b\" replaced by \"x\" in \"abcabc\", the matches at 1 and 4
        // move it to 2 and 5, giving a[-b-]{+x+}ca[-b-]{+x+}c. An empty match shows its insertion
        // alone, an empty replacement its deletion alone.
        TextIndex copied = 0;
        for (const RuleMatch& match : *matches) {
            marked += shown(before.mid(copied, match.start - copied));
            if (match.length != 0)
                marked += "[-" + shown(before.mid(match.start, match.length)) + "-]";
            if (!match.replacement.isEmpty())
                marked += "{+" + shown(match.replacement) + "+}";
            copied = match.start + match.length;
        }
        out << "matches: " << marked << shown(before.mid(copied)) << '\n';
    } else {
        out << "changes: "
            << markedChanges(bytesFromText(before, encoding), bytesFromText(after, encoding)) << '\n';
    }
    out << "result:  " << shown(after) << '\n';
    if (matches)
        out << matches->size() << (matches->size() == 1 ? " match\n" : " matches\n");
    return true;
}
