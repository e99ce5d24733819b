#include "convert/convert.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct ConvertCase {
    const char* name;
    std::string input;
    const char* rules;
    std::string output;
    std::int64_t headwords;
};

void PrintTo(const ConvertCase& c, std::ostream* os)
{
    *os << c.name;
}

class Convert : public testing::TestWithParam<ConvertCase> {};

// On the calling thread alone; on two workers with a batch for every entry; with the defaults.
const ConvertOptions everyWayOfConverting[] = {{1, 1 << 20}, {2, 1}, defaultConvertOptions()};

TEST_P(Convert, WritesEntryLines)
{
    const ConvertCase& c = GetParam();
    for (const ConvertOptions& options : everyWayOfConverting) {
        std::istringstream input(c.input);
        std::ostringstream output;
        EXPECT_EQ(convertEntries(input, output, parseJson(c.rules), options), c.headwords)
            << options.workers << " workers";
        EXPECT_EQ(output.str(), c.output) << options.workers << " workers";
    }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(LineClasses, Convert, testing::Values(
    ConvertCase{"LfLineEnds", "hello\n\tHallo\n\tGru\xC3\x9F\n", "{}", "hello  \tHallo\tGru\xC3\x9F\r\n", 1},
    ConvertCase{"CrLfLineEnds", "hello\r\n\tHallo\r\n\tGru\xC3\x9F\r\n", "{}", "hello  \tHallo\tGru\xC3\x9F\r\n", 1},
    ConvertCase{"EmptyInput", "", "{}", "", 0},
    ConvertCase{"BlankLinesDoNotEndAnEntry", "a\n\tx\n\n\r\n\ty\n", "{}", "a  \tx\ty\r\n", 1},
    ConvertCase{"LoneTabIsATranslationLine", "a\n\t\n", "{}", "a  \t\r\n", 1},
    ConvertCase{"LoneCrIsAnEmptyLine", "a\n\r\n\tx\n", "{}", "a  \tx\r\n", 1},
    ConvertCase{"LastLineWithoutLineEnd", "a\n\tx\nb\n\ty", "{}", "a  \tx\r\nb  \ty\r\n", 2},
    ConvertCase{"LastHeadwordWithoutLineEnd", "a\n\tx\nb", "{}", "a  \tx\r\nb  \r\n", 2},
    ConvertCase{"TwoHeadwordsInARow", "a\nb\n\tx\n", "{}", "a  \r\nb  \tx\r\n", 2},
    ConvertCase{"TranslationBeforeFirstHeadword", "\tpre\na\n\tx\n", "{}", "a  \tpre\tx\r\n", 1},
    ConvertCase{"NoHeadwordWritesNothing", "\tx\n#NAME \"d\"\n\ty\n", "{}", "", 0},
    ConvertCase{"DirectivesAnywhere", "#NAME \"d\"\r\na\n#x\n\tb\n#\n\tc\n#last", "{}", "a  \tb\tc\r\n", 1},
    ConvertCase{"DirectiveTestComesFirst", "#\ta\n#\n", "{}", "", 0},
    ConvertCase{"SpaceStartsAHeadword", " a\n    b\n\tc\n", "{}", " a  \r\n    b  \tc\r\n", 2},
    ConvertCase{"OnlyOneTrailingCrIsRemoved", "a\r\r\n\tx\r\r\n", "{}", "a\r  \tx\r\r\n", 1},
    ConvertCase{"NulEndsTheLineText", "a\0b\n\tx\0y\n"s, "{}", "a  \tx\r\n", 1},
    ConvertCase{"HeadwordStartingWithNulCounts", "\0abc\n\tx\n"s, "{}", "  \tx\r\n", 1},
    ConvertCase{"BytesPassUnchanged", "\xFF\xFE\x80\n\t\xC3\x28\x01\n", "{}",
                "\xFF\xFE\x80  \t\xC3\x28\x01\r\n", 1},
    ConvertCase{"ByteOrderMarkIsTheCallersToSkip", "\xEF\xBB\xBFx\n", "{}", "\xEF\xBB\xBFx  \r\n", 1},
    ConvertCase{"RuleSetsOfANullDocument", "a\n\tb\n", "null", "a  \tb\r\n", 1}));

INSTANTIATE_TEST_SUITE_P(RuleSets, Convert, testing::Values(
    ConvertCase{"WordRulesSeeNeitherLineEndNorSpaces", "a \r\n\tx\n",
                R"({"word_part_replace": [[" $", "_", "regexp"]]})", "a_  \tx\r\n", 1},
    ConvertCase{"EmptiedHeadwordKeepsItsSpacesAndCounts", "a\n\tx\n",
                R"({"word_part_replace": [["a", ""]]})", "  \tx\r\n", 1},
    ConvertCase{"LineRulesSeeTheTabButNoLineEnd", "a\r\n\tx\r\n\ty\r\n",
                R"({"dsl_translation_line_replace": [["^\t(.*)$", "<\\1>", "regexp"]]})", "a  <x><y>\r\n", 1},
    ConvertCase{"BlockRulesSeeTheFinalLineFeed", "a\n\tx\n\ty\n",
                R"({"translation_part_replace": [["^\t", "=", "regexp"], ["\n$", "!\n", "regexp"]]})",
                "a  =x\ty!\r\n", 1},
    ConvertCase{"BlockRulesSeeALoneLineFeedWithoutTranslation", "a\nb\n",
                R"({"translation_part_replace": [["^\n$", "(none)\n", "regexp"]]})",
                "a  (none)\r\nb  (none)\r\n", 2},
    ConvertCase{"LineRulesRunBeforeBlockRules", "\tx\na\n\tx\n",
                R"({"dsl_translation_line_replace": [["x", "y"]], "translation_part_replace": [["y", "z"]]})",
                "a  \tz\tz\r\n", 1},
    ConvertCase{"RuleSetsWithoutRulesLeaveTheOthersWorking", "a\n\tx\n",
                R"({"word_part_replace": 5, "dsl_translation_line_replace": [["x", "y"]],
                    "translation_part_replace": "z"})", "a  \ty\r\n", 1},
    ConvertCase{"RemovingTheFinalLineFeedJoinsEntries", "a\n\tx\nb\n",
                R"({"translation_part_replace": [["\n", ""]]})", "a  \txb  ", 2},
    ConvertCase{"LineFeedInsertedByARuleIsWrittenCrLf", "a-b\n\tx\n",
                R"({"word_part_replace": [["-", "\n"]], "dsl_translation_line_replace": [["x", "1\r\n2"]]})",
                "a\r\nb  \t1\r\r\n2\r\n", 1},
    ConvertCase{"RulesCanCutMultiByteCharacters", "caf\xC3\xA9\n\t\xD0\xB4\n",
                "{\"word_part_replace\": [[\"\xC3\", \"\"]], "
                "\"dsl_translation_line_replace\": [[\"[\x80-\xBF]\", \"?\", \"regexp\"]]}",
                "caf\xA9  \t\xD0?\r\n", 1}));

TEST(ConvertEntries, StopsReadingOnceTheOutputHasFailed)
{
    const Json::Value rules = parseJson(R"({"word_part_replace": [["a", "b"]]})");
    for (const ConvertOptions& options : everyWayOfConverting) {
        std::istringstream input("a\n\tx\nb\n\ty\n");
        std::ostringstream output;
        output.setstate(std::ios::badbit);
        EXPECT_EQ(convertEntries(input, output, rules, options), 0);
        EXPECT_EQ(input.tellg(), 0);
    }
}

} // namespace
