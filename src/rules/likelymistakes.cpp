/*
 * Turns one rule into findings, each with a code, a message and a hint, or into a plain yes or no.
 * Most checks work on the parts of the pattern's ExpressionTree, whose positions are offsets into
 * the pattern's bytes, so the tree and the pattern given together must belong to each other. The
 * rule's kind decides first: two checks look at rules without one, two at rules of kind "regexp",
 * and the check of the block's line feed takes either. Cheap tests on the tree come before QRegExp
 * is asked whether the pattern is valid. The line feed check is different, as it prepares the rule
 * and runs it on sample blocks.
 */
#include "rules/likelymistakes.h"

#include "rules/applyrules.h"
#include "rules/expressiontree.h"
#include "rules/messages.h"
#include "rules/patternlimits.h"

#include <QRegExp>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace {

// The names of the DSL tags that a class may be mistaken for; "*" and "'" are left out, as "[*]"
// and "[']" are the usual way to write those characters in a regular expression.
constexpr std::string_view tagNames[] = {"m",   "trn", "!trs", "trs", "i",   "b",   "u",   "c",  "lang", "p",
                                         "ex",  "com", "ref",  "url", "sub", "sup", "t",   "s",  "video"};

// Exact and case-sensitive: "m" may carry one digit, so "m1" is a name while "m12" and "M1" are
// not.
bool isTagName(std::string_view name)
{
    // std::isdigit is undefined for a negative char, which a byte of non-ASCII text can be, hence
    // the cast.
    if (name.size() == 2 && name[0] == 'm' && std::isdigit(static_cast<unsigned char>(name[1])))
        return true;
    return std::find(std::begin(tagNames), std::end(tagNames), name) != std::end(tagNames);
}

// A tag's text between its brackets: a name, "/" before it for a closing tag, and for an opening
// one its attributes after a blank ("c darkgreen", "lang id=1033").
bool isTagText(std::string_view text)
{
    // "/m1" is looked up as "m1", and "c darkgreen" as "c". "/c x" fails because a closing tag
    // takes no attributes, and " c" because the name is missing. Without a blank, substr(0, npos)
    // takes the whole text.
    const bool closing = !text.empty() && text[0] == '/';
    if (closing)
        text.remove_prefix(1);
    const std::size_t blank = text.find(' ');
    if (blank != std::string_view::npos && (closing || blank == 0))
        return false;
    return isTagName(text.substr(0, blank));
}

// Every part of the expression, those inside groups too, in the order they stand in the pattern.
std::vector<const Factor*> factorsInOrder(const ExpressionTree& tree)
{
    // The pointers lead into `tree`, which must outlive the list and stay unchanged.
    std::vector<const Factor*> factors;
    for (const Group& group : tree.groups)
        for (const Alternative& alternative : group.alternatives)
            for (const Factor& factor : alternative)
                factors.push_back(&factor);
    // The tree keeps its parts group by group, so parts inside a group have to be sorted back
    // among those around it. A group's own factor comes before its contents, since it begins at
    // the bracket.
    std::sort(factors.begin(), factors.end(), [](const Factor* a, const Factor* b) { return a->begin < b->begin; });
    return factors;
}

// The text between the brackets of a class that is closed.
std::string_view classText(std::string_view pattern, const Factor& factor)
{
    // `end` is one past the "]": for "[m1]" at 4, begin is 4 and end 8, which gives two bytes from
    // 5, "m1". Check facts.closed before calling: for a lone "[" the length would wrap below zero.
    return pattern.substr(factor.begin + 1, factor.end - factor.begin - 2);
}

// Whether the part's first quantifier is "+" or "*".
bool repeatsMany(const Factor& factor)
{
    // A count such as "{2,}" is not taken as one of these, and neither is "?".
    return !factor.repeats.empty() && (factor.repeats[0].sign == '+' || factor.repeats[0].sign == '*');
}

bool hasRange(std::string_view text)
{
    // A "-" at either end of the class stands for itself, so the first and last characters are
    // passed over: "a-z" has a range, "ab-" has none. Writing i + 1 < size keeps an empty text
    // from wrapping.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '-' && std::isalnum(static_cast<unsigned char>(text[i - 1])) &&
            std::isalnum(static_cast<unsigned char>(text[i + 1])))
            return true;
    }
    return false;
}

// True when QRegExp takes the pattern; one that the converter would refuse to give it as an
// expression counts as not valid.
bool isValidExpression(const Rule& rule)
{
    // The order matters: patternFault turns away patterns beyond the limits before QRegExp spends
    // time and memory on building them.
    return patternFault(rule.pattern).empty() && QRegExp(textFromBytes(rule.pattern)).isValid();
}

// The first part of the pattern that plain text rarely holds and a regular expression often
// does (see plainTextLikeRegexp); empty when there is none.
std::string_view regexpEvidence(std::string_view pattern, const ExpressionTree& tree)
{
    // The groups, in the order they close: one with an alternative, or repeated.
    std::vector<const Factor*> groups;
    // Groups are tried before the other parts, wherever they stand: "\s(a|b)" gives "(a|b)", not
    // "\s".
    for (const Factor* factor : factorsInOrder(tree)) {
        if (factor->kind == FactorKind::group && tree.groups[factor->number].closed)
            groups.push_back(factor);
    }
    // By closing position an inner group comes before the one around it, so "((a|b)c|d)" gives the
    // shorter "(a|b)".
    std::sort(groups.begin(), groups.end(), [](const Factor* a, const Factor* b) { return a->end < b->end; });
    for (const Factor* group : groups) {
        if (!tree.groups[group->number].bars.empty())
            return pattern.substr(group->begin, group->end - group->begin);
        // `end` stops before the quantifiers; one more byte takes in the "+" or "*", so "(ab)+" is
        // shown whole.
        if (repeatsMany(*group))
            return pattern.substr(group->begin, group->end + 1 - group->begin);
    }
    for (const Factor* factor : factorsInOrder(tree)) {
        switch (factor->kind) {
        case FactorKind::classEscape:
        case FactorKind::wordBoundary:
        case FactorKind::notWordBoundary:
            return pattern.substr(factor->begin, factor->end - factor->begin);
        case FactorKind::characterClass: {
            // An unclosed class has no text that classText could cut out, and the search ends here
            // without evidence.
            if (!factor->facts.closed)
                return std::string_view();
            const std::string_view text = classText(pattern, *factor);
            // A "^" alone in the class does not count as a negation.
            if ((text.size() > 1 && text[0] == '^') || hasRange(text))
                return pattern.substr(factor->begin, factor->end - factor->begin);
            if (repeatsMany(*factor))
                return pattern.substr(factor->begin, factor->end + 1 - factor->begin);
            break;
        }
        case FactorKind::anyCharacter:
            if (repeatsMany(*factor))
                return pattern.substr(factor->begin, 2);
            break;
        default:
            break;
        }
    }
    return std::string_view();
}

// The text with a TAB and a line feed written as JSON writes them, so that a message stays on
// one line.
std::string shownOnOneLine(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\t')
            shown += "\\t";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown;
}

// The text with each backslash doubled, as a JSON string writes it.
std::string jsonEscaped(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

std::vector<LikelyMistake> plainTextLikeRegexp(const Rule& rule, const ExpressionTree& tree)
{
    if (!rule.kind.empty())
        return {};
    const std::string_view evidence = regexpEvidence(rule.pattern, tree);
    // An empty view means no evidence. QRegExp is asked last, so it is not built for the many
    // patterns that hold none.
    if (evidence.empty() || !isValidExpression(rule))
        return {};
    return {{"plain-text-like-regexp",
             "the rule has no kind, so its pattern is plain text, but " + quoted(evidence) +
                 " reads as a regular expression and rarely stands in plain text",
             "add \"regexp\" as the rule's third element"}};
}

bool readsAsRegexp(const Rule& rule, const ExpressionTree& tree)
{
    if (!rule.kind.empty())
        return false;
    const std::string_view pattern = rule.pattern;
    // Wider than regexpEvidence: a group needs no bar or repetition here, and a class counts
    // unless it reads as a tag. A "?", "." or "^" alone does not count.
    const auto special = [&](const Factor& factor) {
        // The test for a closed class must stay first, as classText relies on it.
        if (factor.kind == FactorKind::characterClass &&
            (!factor.facts.closed || !isTagText(classText(pattern, factor))))
            return true;
        if (factor.kind == FactorKind::group || (factor.kind == FactorKind::stray && factor.character == ')'))
            return true;
        // An escaped letter or digit, "\t" too; an escaped sign is the sign, as a DSL escape is.
        if (pattern[factor.begin] == '\\' && factor.begin + 1 < pattern.size() &&
            std::isalnum(static_cast<unsigned char>(pattern[factor.begin + 1])))
            return true;
        return std::any_of(factor.repeats.begin(), factor.repeats.end(),
                           [](const Repeat& repeat) { return repeat.sign == '*' || repeat.sign == '+'; });
    };
    bool found = false;
    for (const Group& group : tree.groups) {
        // The whole pattern is a group of the tree too, so "a|b" counts here though it has no
        // brackets. The order of the parts does not matter, as one special part is enough.
        found = found || !group.bars.empty();
        for (const Alternative& alternative : group.alternatives)
            found = found || std::any_of(alternative.begin(), alternative.end(), special);
    }
    return found && isValidExpression(rule);
}

bool readsAsRegexp(const Rule& rule)
{
    // The kind is tested here as well, so that the pattern of a rule with a kind is not read for
    // nothing.
    return rule.kind.empty() && readsAsRegexp(rule, readExpression(std::string_view(rule.pattern)));
}

std::vector<LikelyMistake> tagWrittenAsClass(const Rule& rule, const ExpressionTree& tree)
{
    std::vector<LikelyMistake> mistakes;
    if (rule.kind != "regexp")
        return mistakes;
    const std::string_view pattern = rule.pattern;
    // Taking the parts in order lists the findings as the classes stand in the pattern.
    for (const Factor* factor : factorsInOrder(tree)) {
        if (factor->kind != FactorKind::characterClass || !factor->facts.closed)
            continue;
        const std::string_view text = classText(pattern, *factor);
        if (isTagText(text)) {
            // For "[m1]" this is "\[m1\]"; the hint gives it twice, with doubled backslashes for
            // the rule file and once as the expression itself.
            const std::string tag = "\\[" + std::string(text) + "\\]";
            mistakes.push_back({"tag-as-class",
                                "the class " + quoted(pattern.substr(factor->begin, factor->end - factor->begin)) +
                                    " matches any one of its characters, not the DSL tag",
                                "write " + jsonEscaped(tag) + " in the rule file, the expression " + tag});
        }
    }
    return mistakes;
}

std::vector<LikelyMistake> foreignReferences(const Rule& rule)
{
    std::vector<LikelyMistake> mistakes;
    if (rule.kind != "regexp")
        return mistakes;
    const std::string& replacement = rule.replacement;
    // A "$" at the very end has nothing after it to refer to, and stopping one short keeps next in
    // range.
    for (std::size_t i = 0; i + 1 < replacement.size(); ++i) {
        if (replacement[i] != '$')
            continue;
        const char next = replacement[i + 1];
        std::size_t length = 2;
        std::string hint;
        // One digit is taken: "$12" is reported as "$1", and the "2" is left as text.
        if (std::isdigit(static_cast<unsigned char>(next))) {
            hint = std::string("write \\") + next + ", in the rule file \"\\\\" + next + "\"";
        } else if (next == '{') {
            const std::size_t close = replacement.find('}', i + 2);
            if (close == std::string::npos)
                break;
            // For "${1}" at 0, close is 3, so length is 4 and group is "1". A longer name, or a
            // number such as "12", gets the general advice instead.
            length = close + 1 - i;
            const std::string group = replacement.substr(i + 2, close - i - 2);
            hint = group.size() == 1 && std::isdigit(static_cast<unsigned char>(group[0]))
                       ? "write \\" + group + ", in the rule file \"\\\\" + group + "\""
                       : std::string("name the group by its number: write \\1 to \\9");
        } else if (next == '&') {
            hint = "put the whole pattern in a group, ( and ), and write \\1, in the rule file \"\\\\1\"";
        } else {
            // Just the "$" is passed over, so in "$$1" the second one is still found.
            continue;
        }
        mistakes.push_back({"foreign-reference",
                            quoted(replacement.substr(i, length)) +
                                " in the replacement refers to a group as Perl and JavaScript do; here it stays "
                                "as written",
                            hint});
        // With the loop's own step this goes on right after the reference: from "$1" at 0 to 2.
        i += length - 1;
    }
    return mistakes;
}

std::vector<LikelyMistake> blockLineFeedLost(const Rule& rule, const TextEncoding& encoding)
{
    // The rule is put back into the JSON form that prepareRules takes, a list holding one rule.
    // Its elements must keep this order: pattern, replacement, kind, minimal flag.
    Json::Value rules(Json::arrayValue);
    Json::Value& element = rules.append(Json::Value(Json::arrayValue));
    element.append(rule.pattern);
    element.append(rule.replacement);
    element.append(rule.kind);
    element.append(rule.minimal);
    PreparedRules prepared = prepareRules(rules, encoding);
    // The rule is prepared once, but each block starts from fresh text. The blocks differ in what
    // stands near the line feeds: a word, blanks and tabs, a closing tag.
    for (const char* block : {"\tword\n", "\tone \n\ttwo\t\n", "\t[m1]x[/m]\n"}) {
        QString text = QString::fromLatin1(block);
        applyRules(prepared, text);
        // Text added after the line feed fails this test too, as does an empty result. The first
        // block that fails ends the check, so a rule gets one finding at most.
        if (!text.endsWith(QLatin1Char('\n')))
            return {{"block-line-feed",
                     "the rule makes " + quoted(shownOnOneLine(bytesFromText(text, encoding))) + " of the block " +
                         quoted(shownOnOneLine(block)) +
                         ": the block's final line feed, which ends the entry line, is gone, so the next entry "
                         "line runs on",
                     "anchor before \\n: end the pattern with (?=\\n) where it ends with $, and leave \\n out of "
                     "its classes, as [ \\t] in place of \\s"}};
    }
    return {};
}

std::string invalidExpressionHint(const std::string& pattern, const ExpressionTree& tree)
{
    // The last character of each quantifier that a "?" follows: "*", "+", "?", or what stands
    // for a count's "}".
    std::string followed;
    for (const Group& group : tree.groups)
        for (const Alternative& alternative : group.alternatives)
            for (const Factor& factor : alternative)
                for (std::size_t i = 1; i < factor.repeats.size(); ++i) {
                    // In ".*?" the "*" is the first quantifier and the "?" the second, so "*" is
                    // noted. The loop starts at the second, because a "?" directly after a
                    // character is an ordinary quantifier.
                    if (factor.repeats[i].sign == '?')
                        followed += pattern[factor.repeats[i - 1].end - 1];
                }
    // The order of this list decides, not that of the pattern: "a+?b*?" notes "+*", and the hint
    // names "*?".
    for (const char* lazy : {"*?", "+?", "??", "}?"}) {
        if (followed.find(lazy[0]) != std::string::npos)
            return std::string("QRegExp has no lazy quantifier such as \"") + lazy +
                   "\": write it without the \"?\" and set the rule's minimal flag, its fourth element, to true";
    }
    return std::string();
}

std::string invalidExpressionHint(const std::string& pattern)
{
    return invalidExpressionHint(pattern, readExpression(std::string_view(pattern)));
}
