// Micro-benchmarks of rule application on translation lines as they come from real DSL
// dictionaries: markup tags, Cyrillic and Latin text, references, editors' notes and media.

#include "referencerules.h"
#include "rules/applyrules.h"
#include "rules/text.h"

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& translationLines()
{
    static const std::vector<std::string> lines = {
        "\t[m1][p]сущ.[/p] [trn]дом[/trn], [trn]здание[/trn] [com](жилое)[/com][/m]",
        "\t[m2][*][ex][lang id=1049]Мы живём в большом доме.[/lang] — We live in a big house.[/ex][/*][/m]",
        "\t[m1][s]dom.wav[/s] [c darkgreen]\\[[t]dom[/t]\\][/c] [p]m[/p] [trn]house[/trn], [trn]home[/trn][/m]",
        "\t[m1]1. [trn]идти[/trn], [trn]ходить[/trn] {{несов. вид}} [i](пешком)[/i][/m]",
        "\t[m1][com]см. тж.[/com] <<дома>>, <<домой>> [p]нареч.[/p][/m]",
        "\t[m2][*][ex]to go home — идти домой[/ex][/*] {{проверить пример}} [c]разг.[/c][/m]",
    };
    return lines;
}

// A rule set from rows of pattern, replacement, kind and the minimal flag.
struct RuleRow {
    const char* pattern;
    const char* replacement;
    const char* kind;
    bool minimal;
};

Json::Value ruleSetOf(const std::vector<RuleRow>& rows)
{
    Json::Value rules(Json::arrayValue);
    for (const RuleRow& row : rows) {
        Json::Value rule(Json::arrayValue);
        rule.append(row.pattern);
        rule.append(row.replacement);
        rule.append(row.kind);
        rule.append(row.minimal);
        rules.append(rule);
    }
    return rules;
}

const Json::Value noRules = ruleSetOf({});

const Json::Value plainRules = ruleSetOf({
    {"[trn]", "", "plain", false},
    {"[/trn]", "", "plain", false},
    {"[m1]", "", "plain", false},
    {"[/m]", "", "plain", false},
    {"\\[", "\x01", "plain", false},
    {"сущ.", "n.", "plain", false},
});

const Json::Value regExpRules = ruleSetOf({
    {"\\[s\\][^\\[\\]]*\\[/s\\]", "", "regexp", false},
    {"\\[[^\\[\\]]*\\]", "", "regexp", false},
    {" {2,}", " ", "regexp", false},
    {" +$", "", "regexp", false},
});

const Json::Value backReferenceRules = ruleSetOf({
    {"<<([^<>]*)>>", "\\1", "regexp", false},
    {"\\[p\\]([^\\[\\]]*[^\\[\\].])\\[/p\\]", "\\1.", "regexp", false},
    {"\\[(trn|com)\\]([^\\[\\]]*)\\[/\\1\\]", "\\2", "regexp", false},
});

const Json::Value minimalRules = ruleSetOf({
    {"\\{\\{.*\\}\\}", "", "regexp", true},
    {"\\[ex\\].*\\[/ex\\]", "", "regexp", true},
});

const Json::Value greedyRules = ruleSetOf({
    {"\\{\\{[^}]*\\}\\}", "", "regexp", false},
    {"\\[ex\\].*\\[/ex\\]", "", "regexp", false},
});

// Twenty lines of 2 KB: the translation lines one after another, or, with `fill`, that one
// character over and over.
const std::vector<std::string>& longLines(char fill)
{
    static std::map<char, std::vector<std::string>> made;
    std::vector<std::string>& lines = made[fill];
    if (!lines.empty())
        return lines;
    std::size_t next = 0;
    for (int i = 0; i < 20; ++i) {
        std::string line = fill == 0 ? std::string("\t") : std::string(2048, fill);
        while (line.size() < 2048)
            line += translationLines()[next++ % translationLines().size()].substr(1) + " ";
        line.resize(2048);
        lines.push_back(line);
    }
    return lines;
}

// Rewrites every line of `lines` once per iteration with `rewrite`; the copy of the line into
// the text that the rules rewrite is part of each call, as it is in the conversion.
template <typename Rewrite>
void rewriteLines(benchmark::State& state, Rewrite rewrite,
                  const std::vector<std::string>& lines = translationLines())
{
    std::vector<QString> texts;
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
        texts.push_back(textFromBytes(line));
        bytes += line.size();
    }
    for (auto _ : state) {
        for (const QString& original : texts) {
            QString text = original;
            rewrite(text);
            benchmark::DoNotOptimize(text.constData());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

// With the rules read afresh for each text and Qt's own QString::replace.
void applyRulesToLines(benchmark::State& state, const Json::Value& rules)
{
    rewriteLines(state, [&rules](QString& text) { applyRulesPlainly(rules, text); });
}

// The same with the rule set prepared once, as the line loop does it.
void applyPreparedRulesToLines(benchmark::State& state, const Json::Value& rules)
{
    PreparedRules prepared = prepareRules(rules);
    rewriteLines(state, [&prepared](QString& text) { applyRules(prepared, text); });
}

// Leaves a prepared rule set to QRegExp alone, as it was before RE2 searched for it and plain
// searches found the expressions of literal characters.
void withoutRe2(PreparedRules& prepared)
{
    std::vector<PreparedRule> rules = *prepared.rules;
    for (PreparedRule& rule : rules) {
        rule.fast.reset();
        rule.filter.reset();
        rule.literal = false;
    }
    prepared.rules = std::make_shared<const std::vector<PreparedRule>>(std::move(rules));
}

// One rule prepared once and applied to every line, searched by RE2 where it can be or by
// QRegExp alone, side by side.
void oneRule(benchmark::State& state, const char* pattern, const char* replacement, bool re2)
{
    PreparedRules prepared = prepareRules(ruleSetOf({{pattern, replacement, "regexp", false}}));
    if (!re2)
        withoutRe2(prepared);
    else if (prepared.rules->at(0).fast == nullptr)
        state.SkipWithError("the rule does not take the RE2 path");
    rewriteLines(state, [&prepared](QString& text) { applyRules(prepared, text); });
}

// One rule prepared once and applied to twenty lines of 2 KB (see longLines), as the tool applies
// it (with RE2, a plain search or QRegExp, as the rule's pattern allows) or by QRegExp alone.
// The patterns are those that RE2 once searched many times more slowly than QRegExp alone: counted
// repetitions of characters that match many bytes or of one character, whose automaton grew
// past RE2's memory, and rules that match in many places, where each RE2 search costs more than
// QRegExp's search for a string.
void ruleOnLongLines(benchmark::State& state, const char* pattern, char fill, bool tool)
{
    PreparedRules prepared = prepareRules(ruleSetOf({{pattern, "#", "regexp", false}}));
    if (!tool)
        withoutRe2(prepared);
    rewriteLines(state, [&prepared](QString& text) { applyRules(prepared, text); }, longLines(fill));
}

struct LongLineRule {
    const char* name;
    const char* pattern;
    // The character of the lines that stress the pattern most.
    char fill;
};

const LongLineRule longLineRules[] = {
    {"anyThousand", ".{1000}", 'a'},
    {"aThenAnyThousand", "a.{1000}", 'a'},
    {"aThenAnyHundred", "a.{100}", 'a'},
    {"anyFiveHundred", ".{500}", 'a'},
    {"fiveHundredQuotes", "\"{500}\\*+", '"'},
    {"upTo999WordCharacters", "[\\w]{0,999}", 'b'},
    {"upToThousandB", "b{0,1000}", 'b'},
    {"space", " ", ' '},
    {"empty", "", 'a'},
};

// Each rule on the translation lines and on lines of its own character, by the tool and by
// QRegExp alone, named ruleOnLongLines/<rule>/<lines>/<engine>.
[[maybe_unused]] const bool longLineRulesRegistered = [] {
    for (const LongLineRule& rule : longLineRules) {
        for (const char fill : {'\0', rule.fill}) {
            for (const bool tool : {true, false}) {
                const std::string name = std::string("ruleOnLongLines/") + rule.name +
                                         (fill == 0 ? "/dictionary" : "/filled") +
                                         (tool ? "/tool" : "/QRegExp");
                benchmark::RegisterBenchmark(name.c_str(), ruleOnLongLines, rule.pattern, fill, tool)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return true;
}();

// A pattern that begins with required bytes, against one line of state.range(0) of them and no
// match: RE2 once tried to match anchored at each, every try reading to the end of the line.
// By the tool, or by QRegExp alone, which tries at each too.
void triesAtRequiredBytes(benchmark::State& state, const char* pattern, bool tool)
{
    PreparedRules prepared = prepareRules(ruleSetOf({{pattern, "#", "regexp", false}}));
    if (!tool)
        withoutRe2(prepared);
    const QString line = textFromBytes(std::string(static_cast<std::size_t>(state.range(0)), '['));
    for (auto _ : state) {
        QString text = line;
        applyRules(prepared, text);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetComplexityN(state.range(0));
}

// Nested quantifiers that can match a run of "a" in many ways, against a line of state.range(0)
// such letters that never matches: how the time grows with the line, with RE2 or with QRegExp.
void slowExpression(benchmark::State& state, const char* pattern, bool re2)
{
    PreparedRules prepared = prepareRules(ruleSetOf({{pattern, "x", "regexp", false}}));
    if (!re2)
        withoutRe2(prepared);
    const QString line = textFromBytes(std::string(static_cast<std::size_t>(state.range(0)), 'a'));
    for (auto _ : state) {
        QString text = line;
        applyRules(prepared, text);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetComplexityN(state.range(0));
}

// One line of state.range(0) "a", every one of which the rule matches: the way of QString::replace
// copies the whole line for each batch of 2047 matches, or for each match when the replacement
// has back-references, which the prepared rule avoids.
void denseMatches(benchmark::State& state, const char* pattern, const char* replacement, bool plainly)
{
    const Json::Value rules = ruleSetOf({{pattern, replacement, "regexp", false}});
    PreparedRules prepared = prepareRules(rules);
    const QString line = textFromBytes(std::string(static_cast<std::size_t>(state.range(0)), 'a'));
    for (auto _ : state) {
        QString text = line;
        if (plainly)
            applyRulesPlainly(rules, text);
        else
            applyRules(prepared, text);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK_CAPTURE(applyRulesToLines, none, noRules);
BENCHMARK_CAPTURE(applyRulesToLines, plain, plainRules);
BENCHMARK_CAPTURE(applyRulesToLines, regexp, regExpRules);
BENCHMARK_CAPTURE(applyRulesToLines, regexpBackReferences, backReferenceRules);
BENCHMARK_CAPTURE(applyRulesToLines, regexpMinimal, minimalRules);
BENCHMARK_CAPTURE(applyRulesToLines, regexpGreedy, greedyRules);

BENCHMARK_CAPTURE(applyPreparedRulesToLines, plain, plainRules);
BENCHMARK_CAPTURE(applyPreparedRulesToLines, regexp, regExpRules);
BENCHMARK_CAPTURE(applyPreparedRulesToLines, regexpBackReferences, backReferenceRules);
BENCHMARK_CAPTURE(applyPreparedRulesToLines, regexpMinimal, minimalRules);
BENCHMARK_CAPTURE(applyPreparedRulesToLines, regexpGreedy, greedyRules);

// The rules that take most of a conversion's time, each with RE2 and with QRegExp alone.
constexpr const char* tags =
    "\\[/?(b|i|u|c|p|t|trn|trs|!trs|com|ex|\\*|'|sup|sub|ref|url|lang)( [^\\]]*)?\\]";
BENCHMARK_CAPTURE(oneRule, tagsRe2, tags, "", true);
BENCHMARK_CAPTURE(oneRule, tagsQRegExp, tags, "", false);
BENCHMARK_CAPTURE(oneRule, indentsRe2, "\\[/?m[0-9]*\\]", "", true);
BENCHMARK_CAPTURE(oneRule, indentsQRegExp, "\\[/?m[0-9]*\\]", "", false);
BENCHMARK_CAPTURE(oneRule, trailingSpacesRe2, " +$", "", true);
BENCHMARK_CAPTURE(oneRule, trailingSpacesQRegExp, " +$", "", false);
BENCHMARK_CAPTURE(oneRule, escapesRe2, "\\\\(.)", "\\1", true);
BENCHMARK_CAPTURE(oneRule, escapesQRegExp, "\\\\(.)", "\\1", false);

BENCHMARK_CAPTURE(slowExpression, starOfStarQRegExp, "(a*)*b", false)
    ->RangeMultiplier(2)->Range(500, 4000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(slowExpression, starOfAlternativesQRegExp, "(a|a)*b", false)
    ->RangeMultiplier(2)->Range(500, 4000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(slowExpression, oneOrTwoQRegExp, "(a|aa)*b", false)
    ->RangeMultiplier(2)->Range(500, 4000)->Complexity()->Unit(benchmark::kMillisecond);
// With RE2 the time grows with the line alone, up to lines of 20,000 characters and more.
BENCHMARK_CAPTURE(slowExpression, starOfStarRe2, "(a*)*b", true)
    ->RangeMultiplier(4)->Range(5000, 80000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(slowExpression, oneOrTwoRe2, "(a|aa)*b", true)
    ->RangeMultiplier(4)->Range(5000, 80000)->Complexity()->Unit(benchmark::kMillisecond);

// The time grows with the line: no quadratic tries. QRegExp alone tries at each "[" and reads to
// the end of the line from each, seconds at these lengths: one run of each is enough.
BENCHMARK_CAPTURE(triesAtRequiredBytes, bracketThenAnyThenX, "\\[.*x", true)
    ->RangeMultiplier(2)->Range(16384, 65536)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(triesAtRequiredBytes, groupedBracketThenAnyThenX, "(?:\\[).*x", true)
    ->RangeMultiplier(2)->Range(16384, 65536)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(triesAtRequiredBytes, bracketThenAnyThenXQRegExp, "\\[.*x", false)
    ->RangeMultiplier(2)->Range(16384, 65536)->Iterations(1)->Complexity()->Unit(benchmark::kMillisecond);

// Matches in a row, the prepared rule and QString::replace side by side.
BENCHMARK_CAPTURE(denseMatches, batches, "a", "bb", false)
    ->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(denseMatches, batchesPlainly, "a", "bb", true)
    ->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(denseMatches, backReferences, "(a)", "\\1\\1", false)
    ->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(denseMatches, backReferencesPlainly, "(a)", "\\1\\1", true)
    ->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);
