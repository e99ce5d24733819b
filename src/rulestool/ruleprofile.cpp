/*
 * Runs a whole conversion with its output thrown away, to time it and collect what each rule did.
 * The rule sets are watched during the conversion, and afterwards their counts are joined with the
 * rules as the document states them.
 */
#include "rulestool/ruleprofile.h"

#include "convert/convert.h"
#include "rulestool/sourcefile.h"
#include "rulestool/watchedrules.h"

#include <chrono>
#include <ostream>
#include <streambuf>

namespace {

// Takes every byte and keeps none, so that the conversion runs to its end.
struct DiscardingBuffer : std::streambuf {
    // Returning end-of-file would mean failure and turn the stream bad, so not_eof replaces that
    // one value.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

} // namespace

SourceProfile profileSource(const Json::Value& document, const std::string& sourcePath)
{
    SourceFile source(sourcePath);
    DiscardingBuffer discarded;
    std::ostream output(&discarded);
    SourceProfile profile;
    // Read before the clock starts, so that the measured time covers the conversion alone.
    const Abbreviations abbreviations = abbreviationsFor(document, source.abbreviations, source.includes);
    runWithRuleStack(document, [&] {
        WatchedRules watched(document);
        const auto start = std::chrono::steady_clock::now();
        profile.entryLines = convertWithRuleSets(source.stream, output, document, watched.sets, source.form,
                                                 source.includes, &abbreviations);
        const auto end = std::chrono::steady_clock::now();
        profile.nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
        for (PreparedRules* rules : watched.prepared()) {
            const Json::Value& set = ruleSet(document, rules->key);
            for (std::size_t i = 0; i < rules->rules->size(); ++i) {
                RuleProfile rule;
                rule.ruleSet = rules->key;
                rule.number = static_cast<unsigned>(i + 1);
                // The same index is used for the prepared rule and the document's rule, so both
                // lists must have the same order.
                rule.rule = readRule(set, static_cast<Json::ArrayIndex>(i));
                rule.search = searchKind((*rules->rules)[i]);
                // The observer may hold fewer counts than there are rules; a rule beyond them
                // keeps its initial counts.
                if (i < rules->observer->counts.size())
                    rule.counts = rules->observer->counts[i];
                profile.rules.push_back(rule);
            }
        }
    });
    checkSourceRead(source);
    return profile;
}
