/*
 * Turns a rule file's text and its parsed JSON into a list of findings, each with a severity, a
 * code and a place in the file. checkRuleFile passes one vector through the checks of the members,
 * the three rule sets and the examples, then orders it by line. Places come from the byte offsets
 * that the JSON values carry, looked up in the line starts found once in the text, so text and
 * document must belong together. For a rule, a RuleContext carries the place and the vector, and
 * the smaller checks add to it. describeFinding writes one finding as a line of text.
 */
#include "rules/check.h"

#include "rules/bytetraps.h"
#include "rules/examples.h"
#include "rules/expressiontree.h"
#include "rules/likelymistakes.h"
#include "rules/messages.h"
#include "rules/rulefile.h"
#include "rules/text.h"

#include <QRegExp>
#include <QString>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace {

// Their order decides which set's findings come first where several fall on one line.
constexpr const char* ruleSetKeys[] = {wordRulesKey, lineRulesKey, blockRulesKey};

// A member missing from this list is reported as unknown, so a new key belongs here too. The order
// settles which key is suggested when two are equally close.
constexpr const char* knownKeys[] = {wordRulesKey, lineRulesKey,      blockRulesKey,     dslCardsKey, dslVariantsKey,
                                     unicodeKey,   mergeHeadwordsKey, mergeSeparatorKey, dslAbbreviationsKey,
                                     examplesKey};

// The edits (a byte put in, left out or changed) that turn `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    // One row of the usual table is enough: before step i, row[j] is the distance from the first i
    // - 1 bytes of `a` to the first j of `b`. It starts as the distance from nothing, which is j
    // insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the row itself loses as soon as that
        // place is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of leaving out a byte of `a`, putting in a byte of `b`, and changing
            // one into the other, which is free when they are equal. So "regex" is 1 away from
            // "regexp", and two swapped letters, as in "regxep", cost 2.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

void checkMembers(const LineStarts& lines, const Json::Value& document, std::vector<Finding>& findings)
{
    // getMemberNames may only be asked of an object (or null), so any other document ends here.
    if (!document.isObject())
        return;
    for (const std::string& name : document.getMemberNames()) {
        // With 0 as its second argument rfind looks at the first character only, so "_note" is
        // skipped and "my_note" is not. An empty name goes on to be reported.
        if (name.rfind('_', 0) == 0)
            continue;
        // `name` is a std::string, so the keys are compared by their characters and not by
        // address.
        if (std::find(std::begin(knownKeys), std::end(knownKeys), name) != std::end(knownKeys))
            continue;
        const char* closest = knownKeys[0];
        for (const char* known : knownKeys) {
            if (editDistance(name, known) < editDistance(name, closest))
                closest = known;
        }
        Finding finding;
        // The offset is that of the member's value, so the finding points there and not at the
        // name.
        finding.line = lineAt(lines, document[name].getOffsetStart());
        finding.column = columnAt(lines, document[name].getOffsetStart());
        finding.severity = Severity::error;
        finding.code = "unknown-member";
        finding.message = "the member " + quoted(name) + " is not known and is ignored (the closest known one is " +
                          quoted(closest) + "; a name starting with \"_\" is the author's own)";
        finding.hint = "write " + quoted(closest);
        findings.push_back(finding);
    }
}

std::string lowerTrimmed(const std::string& kind)
{
    // A kind of nothing but blanks gives an empty word. Past this test a last character that is
    // not blank must exist, so the length computed below can't go wrong.
    const std::size_t first = kind.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    std::string word = kind.substr(first, kind.find_last_not_of(" \t\r\n") - first + 1);
    // std::tolower is defined only for values of unsigned char and EOF, hence the cast before it
    // for bytes beyond ASCII.
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// A kind meant to be "regexp" but written otherwise: in another case, with blanks around it, or
// with a letter or two too many, too few or wrong.
bool looksLikeRegexp(const std::string& kind)
{
    if (kind == "regexp" || kind.empty())
        return false;
    const std::string word = lowerTrimmed(kind);
    // "RegExp" and " regexp " are equal after lowering and trimming, and "regex" is within the two
    // edits allowed. Plain-text kinds that come this close are reported as well.
    return word == "regexp" || editDistance(word, "regexp") <= 2;
}

// True when the pattern begins with "^" or ends with "$", outside any alternative at its top.
bool isAnchored(const ExpressionTree& tree)
{
    // Group 0 is the whole pattern. With several alternatives, as in "^a|b", an anchor binds only
    // one of them, so the pattern doesn't count as anchored.
    const std::vector<Alternative>& top = tree.groups[0].alternatives;
    if (top.size() != 1 || top[0].empty())
        return false;
    const Factor& last = top[0].back();
    return top[0].front().kind == FactorKind::start || (last.kind == FactorKind::end && last.repeats.empty());
}

// Where a rule stands and where its findings go. It refers to the caller's vector, so it must not
// outlive it; add can be const because only that vector changes.
struct RuleContext {
    const char* ruleSet;
    // Counted from 1, as the messages show it, while the JSON array counts from 0.
    unsigned number;
    std::int64_t line;
    std::int64_t column;
    std::vector<Finding>& findings;

    void add(Severity severity, const char* code, const std::string& message,
             const std::string& hint = std::string()) const
    {
        // The values are matched to Finding by position, so their order here must follow it.
        findings.push_back({line, ruleSet, number, message, severity, code, hint, column});
    }
    void add(const std::vector<LikelyMistake>& mistakes) const
    {
        for (const LikelyMistake& mistake : mistakes)
            add(Severity::warning, mistake.code, mistake.message, mistake.hint);
    }
};

// `groups` is the number of capturing groups in the pattern, taken from the compiled expression
// once it is known to be valid.
void checkBackReferences(const Rule& rule, int groups, const RuleContext& context)
{
    const std::string& replacement = rule.replacement;
    // Written as i + 1 < size, since size - 1 would wrap around for an empty replacement.
    for (std::size_t i = 0; i + 1 < replacement.size(); ++i) {
        const char digit = replacement[i + 1];
        // A doubled backslash is no escape here: in "\\1" the second backslash still forms a
        // reference with the digit.
        if (replacement[i] != '\\' || digit < '0' || digit > '9')
            continue;
        const int group = digit - '0';
        const std::string reference = replacement.substr(i, 2);
        if (group == 0) {
            context.add(Severity::error, "missing-group",
                        quoted(reference) + " in the replacement is not a back-reference (they are \\1 to \\9) "
                        "and stays as written");
        } else if (group > groups) {
            // Reported for each place it occurs, so a replacement that names the same absent group
            // twice gives two findings.
            context.add(Severity::error, "missing-group",
                        quoted(reference) + " in the replacement names group " + std::to_string(group) +
                        ", but the pattern has " + std::to_string(groups) + ", so it stays as written");
        } else if (i + 2 < replacement.size() && std::isdigit(static_cast<unsigned char>(replacement[i + 2])) &&
                   group * 10 + (replacement[i + 2] - '0') <= groups) {
            // Reported only if the two digits together name a group that exists. With 12 groups
            // "\12" gives 1 * 10 + 2 = 12 and is reported; with 5 groups it is simply group 1
            // followed by a "2".
            context.add(Severity::warning, "two-digit-reference",
                        quoted(replacement.substr(i, 3)) + " in the replacement is group " + std::to_string(group) +
                        " followed by " + quoted(replacement.substr(i + 2, 1)) +
                        ": a back-reference is one digit, so group " +
                        std::to_string(group * 10 + (replacement[i + 2] - '0')) + " can't be named");
        }
        ++i;
    }
}

// An invalid expression ends the checks here, because its matches and its group count would mean
// nothing. The back-references are checked in both modes, the byte traps only in the byte model.
void checkExpression(const Rule& rule, const ExpressionTree& tree, bool unicode, const RuleContext& context)
{
    // The pattern as the converter reads it: its characters in the Unicode mode.
    const QString pattern = ruleTextFromBytes(rule.pattern, unicode ? utf8Encoding() : TextEncoding());
    QRegExp expression;
    expression.setMinimal(rule.minimal);
    expression.setPattern(pattern);
    if (!expression.isValid()) {
        context.add(Severity::error, "invalid-regexp",
                    "the regular expression is not valid (" + expression.errorString().toStdString() +
                        "), so the rule matches nothing",
                    invalidExpressionHint(rule.pattern, tree));
        return;
    }
    // An empty replacement is left out because inserting nothing changes no text. So is an
    // anchored pattern such as "^x*", whose empty match lies at one end of the text and not
    // between its characters.
    if (!rule.replacement.empty() && expression.exactMatch(QString(QLatin1String(""))) && !isAnchored(tree))
        context.add(Severity::warning, "empty-match",
                    "the pattern matches the empty text, so the replacement is inserted between the "
                    "characters of every text",
                    "anchor it with ^ or $, or make it match at least one character");
    checkBackReferences(rule, expression.captureCount(), context);
    if (unicode)
        return;
    for (const std::string& trap : byteTraps(rule.pattern, tree, rule.minimal))
        context.add(Severity::warning, "byte-model", trap,
                    "add \"unicode\": true to the rule file, so that rules see letters instead of bytes");
}

// The rule's likely mistakes that likelymistakes.h finds.
void checkLikelyMistakes(const Rule& rule, const ExpressionTree& tree, const char* key, bool unicode,
                         const RuleContext& context)
{
    context.add(plainTextLikeRegexp(rule, tree));
    context.add(tagWrittenAsClass(rule, tree));
    context.add(foreignReferences(rule));
    // Compared as a string_view so that the characters count, not the address of `key`.
    if (std::string_view(key) == blockRulesKey)
        context.add(blockLineFeedLost(rule, unicode ? utf8Encoding() : TextEncoding()));
}

// The rule as it acts, as one string that two rules share exactly when they act alike: the kind
// only tells a regular expression from plain text, and the minimal flag matters only to a
// regular expression.
std::string actingRule(const Rule& rule)
{
    // Any kind but exactly "regexp" becomes "p", with or without the minimal flag, so plain-text
    // rules that differ only there are alike.
    const bool regexp = rule.kind == "regexp";
    std::string acting = regexp ? (rule.minimal ? "m" : "r") : "p";
    // The length marks where the pattern ends. Without it "ab" replaced by "c" and "a" replaced by
    // "bc" would both give "rabc"; with it they are "r2:abc" and "r1:abc".
    acting += std::to_string(rule.pattern.size()) + ':';
    return acting + rule.pattern + rule.replacement;
}

void checkRuleSet(const LineStarts& lines, const Json::Value& document, const char* key, bool unicode,
                  std::vector<Finding>& findings)
{
    const Json::Value& rules = ruleSet(document, key);
    if (!rules.isArray())
        return;
    // Each way of acting, and the first rule of the set that acts so.
    std::unordered_map<std::string, Json::ArrayIndex> earlier;
    for (Json::ArrayIndex i = 0; i < rules.size(); ++i) {
        const Rule rule = readRule(rules, i);
        const RuleContext context{key, i + 1, ruleLine(lines, document, key, i), ruleColumn(lines, document, key, i),
                                  findings};
        const bool regexp = rule.kind == "regexp";
        // False for the exact "regexp", so a rule is never both a regular expression and a
        // misspelt one.
        const bool meantRegexp = looksLikeRegexp(rule.kind);
        // The pattern read once as a regular expression, of its bytes, plain text too for the
        // mistakes of both kinds: its signs are ASCII, read alike as bytes and as characters.
        const ExpressionTree tree = readExpression(std::string_view(rule.pattern));
        if (meantRegexp)
            context.add(Severity::warning, "kind-not-regexp",
                        "the kind " + quoted(rule.kind) + " is not \"regexp\", so the rule is plain text",
                        "write \"regexp\"");
        if (regexp)
            checkExpression(rule, tree, unicode, context);
        else if (rule.pattern.empty() && !rule.replacement.empty())
            context.add(Severity::warning, "empty-match",
                        "the pattern is empty, so the replacement is inserted between the characters of every text");
        // Not added for a misspelt "regexp": there the kind is the mistake to report, and the flag
        // has a use once the kind is corrected.
        if (!regexp && rule.minimal && !meantRegexp)
            context.add(Severity::warning, "minimal-on-plain-text", "the minimal flag has no effect on a plain-text rule");
        checkLikelyMistakes(rule, tree, key, unicode, context);
        // emplace keeps an entry that is already there, so each repetition names the first rule of
        // its kind: if rules 2, 5 and 9 act alike, both 5 and 9 are said to repeat rule 2.
        const auto first = earlier.emplace(actingRule(rule), i);
        if (!first.second)
            context.add(Severity::warning, "repeated-rule",
                        "the rule is the same as rule " + std::to_string(first.first->second + 1) + " of its set",
                        "remove one of the two");
    }
}

void checkExamples(const LineStarts& lines, const Json::Value& document, std::vector<Finding>& findings)
{
    const std::vector<Example> examples = readExamples(document);
    for (std::size_t i = 0; i < examples.size(); ++i) {
        // An empty fault means that reading the example found nothing to report.
        if (examples[i].fault.empty())
            continue;
        Finding finding;
        finding.line = lineAt(lines, examples[i].offset);
        finding.column = columnAt(lines, examples[i].offset);
        finding.severity = Severity::error;
        finding.code = "bad-example";
        finding.message = "example " + std::to_string(i + 1) + ": " + examples[i].fault;
        findings.push_back(finding);
    }
}

} // namespace

std::vector<Finding> checkRuleFile(const std::string& text, const Json::Value& document)
{
    std::vector<Finding> findings;
    const LineStarts lines = findLineStarts(text);
    checkMembers(lines, document, findings);
    const bool unicode = readsUnicode(document);
    for (const char* key : ruleSetKeys)
        checkRuleSet(lines, document, key, unicode, findings);
    checkExamples(lines, document, findings);
    // Only lines are compared, and the sort is stable, so findings on one line stay in the order
    // of the checks above, whatever their columns.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return findings;
}

// Collects the offsets just after each line end, in ascending order, as the binary searches below
// require. The first line's start, 0, is not among them.
LineStarts findLineStarts(const std::string& text)
{
    LineStarts lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "\r\n" counts once, at its "\n", while a "\r" on its own ends a line too. "a\r\nb\rc"
        // gives 3 and 5.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            lines.afterEnds.push_back(i + 1);
    }
    return lines;
}

std::int64_t lineAt(const LineStarts& lines, std::ptrdiff_t offset)
{
    // A negative offset is taken as the beginning of the text.
    const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0));
    const auto ended = std::upper_bound(lines.afterEnds.begin(), lines.afterEnds.end(), at);
    return 1 + (ended - lines.afterEnds.begin());
}

// `index` counts from 0, unlike the rule numbers in findings.
std::int64_t ruleLine(const LineStarts& lines, const Json::Value& document, const char* key, unsigned index)
{
    return lineAt(lines, ruleSet(document, key)[index].getOffsetStart());
}

// Columns count bytes from 1, so a letter of two bytes in UTF-8 moves what follows it by two.
std::int64_t columnAt(const LineStarts& lines, std::ptrdiff_t offset)
{
    const auto at = static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0));
    const auto ended = std::upper_bound(lines.afterEnds.begin(), lines.afterEnds.end(), at);
    // The last start not beyond the offset, or 0 on the first line, which has no entry. With
    // starts 3 and 5, offset 4 gives 4 - 3 + 1 = column 2.
    const std::size_t start = ended == lines.afterEnds.begin() ? 0 : *(ended - 1);
    return static_cast<std::int64_t>(at - start) + 1;
}

std::int64_t ruleColumn(const LineStarts& lines, const Json::Value& document, const char* key, unsigned index)
{
    return columnAt(lines, ruleSet(document, key)[index].getOffsetStart());
}

const char* severityName(Severity severity)
{
    switch (severity) {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    case Severity::note:
        return "note";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so
    // compilers that warn about unhandled enumerators can point out a new one.
    return "error";
}

std::string describeFinding(const std::string& path, const Finding& finding)
{
    std::string line = path + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
                       severityName(finding.severity) + ": ";
    // A null rule set marks a finding that is not about a rule, and the rule's number is then left
    // out as well.
    if (finding.ruleSet != nullptr)
        line += "rule " + std::to_string(finding.rule) + " of " + quoted(finding.ruleSet) + ": ";
    line += finding.message;
    if (!finding.hint.empty())
        line += "; hint: " + finding.hint;
    return line;
}
