// Micro-benchmarks of the line loop on in-memory streams, with no rules and with every rule
// file bundled in examples/.

#include "convert/convert.h"
#include "rules/rulefile.h"

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {

const std::string sourceDir = TARVOLEX_SOURCE_DIR;

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("can't read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Entries in Cyrillic, so that the source is not only Latin text.
const char* const cyrillicEntries =
    "дом\r\n"
    "\t[m1][p]м[/p] [trn]house[/trn], [trn]home[/trn] {{ед. ч.}}[/m]\r\n"
    "\t[m2][*][ex][lang id=1049]Мы живём в большом доме.[/lang] — We live in a big house.[/ex][/*][/m]\r\n"
    "\r\n"
    "{по}бежать\r\n"
    "\t[m1][p]гл.[/p] [trn]to run[/trn] [com](сов. вид)[/com] <<бегать>>[/m]\r\n"
    "\t[m1][s]bezhat.wav[/s] [c darkgreen]\\[[t]bʲɪˈʐatʲ[/t]\\][/c][/m]\r\n"
    "\r\n";

// The bundled sample and the entries above, repeated with a number after each headword until
// the source holds at least `size` bytes; LF and CR LF line ends both occur.
std::string makeSource(std::size_t size)
{
    std::vector<std::string> lines;
    std::istringstream sample(readFile(sourceDir + "/examples/sample.dsl") + cyrillicEntries);
    for (std::string line; std::getline(sample, line);)
        lines.push_back(line);
    std::string source;
    for (int copy = 1; source.size() < size; ++copy) {
        for (std::string line : lines) {
            if (line.empty() || line.front() == '#' || line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                continue;
            if (line.back() == '\r')
                line.pop_back();
            if (line.front() != '\t' && !line.empty())
                line += " " + std::to_string(copy);
            source += line;
            source += copy % 2 == 0 ? "\r\n" : "\n";
        }
    }
    return source;
}

// Reads straight from the source in memory, without copying it for every run.
class MemoryBuffer : public std::streambuf {
public:
    explicit MemoryBuffer(const std::string& bytes)
    {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

// Drops everything written to it.
class NullBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

void convertSource(benchmark::State& state, const Json::Value& rules, const ConvertOptions& options)
{
    static const std::string source = makeSource(1 << 20);
    for (auto _ : state) {
        MemoryBuffer inputBuffer(source);
        std::istream input(&inputBuffer);
        NullBuffer outputBuffer;
        std::ostream output(&outputBuffer);
        benchmark::DoNotOptimize(convertEntries(input, output, rules, options));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(source.size()));
}

// The written entries, kept in memory, as a check that the null output hides no cost.
void convertSourceToString(benchmark::State& state, const Json::Value& rules)
{
    static const std::string source = makeSource(1 << 20);
    for (auto _ : state) {
        MemoryBuffer inputBuffer(source);
        std::istream input(&inputBuffer);
        std::ostringstream output;
        benchmark::DoNotOptimize(convertEntries(input, output, rules));
        benchmark::DoNotOptimize(output.str().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(source.size()));
}

// Every rule file bundled in examples/, by name, so that a new one is measured as well.
std::vector<std::string> bundledRuleFiles()
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir + "/examples")) {
        if (entry.path().extension() == ".cfg")
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void registerConversions()
{
    Json::Value emptySets(Json::objectValue);
    for (const char* key : {wordRulesKey, lineRulesKey, blockRulesKey})
        emptySets[key] = Json::Value(Json::arrayValue);
    const ConvertOptions defaults = defaultConvertOptions();
    benchmark::RegisterBenchmark("convertEntries/noRuleFile", convertSource, Json::Value(), defaults);
    benchmark::RegisterBenchmark("convertEntries/emptyRuleSets", convertSource, emptySets, defaults);
    benchmark::RegisterBenchmark("convertEntriesToString/emptyRuleSets", convertSourceToString, emptySets);
    for (const std::string& path : bundledRuleFiles()) {
        const std::string name = std::filesystem::path(path).filename().string();
        const Json::Value rules = loadRuleFile(path);
        benchmark::RegisterBenchmark(("convertEntries/" + name).c_str(), convertSource, rules, defaults);
        benchmark::RegisterBenchmark(("convertEntriesToString/" + name).c_str(), convertSourceToString, rules);
    }
    // The same rules read as lines and as cards, on the calling thread alone, where the cost of
    // reading cards instead of lines shows without the workers' scheduling.
    for (const std::string& path : {std::string(), sourceDir + "/examples/tarvolex.cfg"}) {
        Json::Value rules = path.empty() ? emptySets : loadRuleFile(path);
        const std::string name = path.empty() ? "emptyRuleSets" : "tarvolex.cfg";
        for (const bool cards : {false, true}) {
            rules[dslCardsKey] = cards;
            benchmark::RegisterBenchmark(("convertOnOneThread/" + name + (cards ? "/cards" : "/lines")).c_str(),
                                         convertSource, rules, ConvertOptions{1, 1 << 20});
        }
    }
}

// Registered at start-up, before the library's main reads the command line.
const bool registered = (registerConversions(), true);

} // namespace
