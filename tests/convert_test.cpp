#include "convert/convert.h"
#include "convert/entrywriter.h"
#include "convert/mergelines.h"
#include "convert/threads.h"
#include "rules/text.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include <sched.h>

namespace {

struct ConvertCase {
    const char* name;
    // A std::string and not a plain literal, so that cases can hold NUL bytes; those use the s
    // suffix, which keeps the full length.
    std::string input;
    const char* rules;
    std::string output;
    // The expected return value, which counts entry lines: a headword with an emptied text counts,
    // and so does each variant and sub-entry.
    std::int64_t headwords;
};

void PrintTo(const ConvertCase& c, std::ostream* os)
{
    *os << c.name;
}

class Convert : public testing::TestWithParam<ConvertCase> {};

// On the calling thread alone; on two workers with a batch for every entry, and on eight, which
// share the rules that the first prepares; with the defaults.
const ConvertOptions everyWayOfConverting[] = {{1, 1 << 20}, {2, 1}, {8, 1}, defaultConvertOptions()};

// Each set of options gets new streams, because a conversion consumes its input. The reading text
// just labels a failure with the rules that were in force.
void expectConverted(const ConvertCase& c, const Json::Value& rules, const std::string& reading)
{
    for (const ConvertOptions& options : everyWayOfConverting) {
        std::istringstream input(c.input);
        std::ostringstream output;
        EXPECT_EQ(convertEntries(input, output, rules, options), c.headwords)
            << options.workers << " workers, " << reading;
        EXPECT_EQ(output.str(), c.output) << options.workers << " workers, " << reading;
    }
}

// Without "dsl_cards", or with it false or null, lines are read one by one.
TEST_P(Convert, WritesEntryLines)
{
    const ConvertCase& c = GetParam();
    expectConverted(c, parseJson(c.rules), "the rules as they are");
    for (const Json::Value& off : {Json::Value(false), Json::Value()}) {
        Json::Value rules = parseJson(c.rules);
        // In the case whose document is null, this assignment turns the null value into an object,
        // so the case also runs with a document that holds nothing but the switch.
        rules["dsl_cards"] = off;
        expectConverted(c, rules, "\"dsl_cards\": " + off.toStyledString());
    }
}

class ConvertCards : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertCards, WritesAnEntryLinePerHeadword)
{
    const ConvertCase& c = GetParam();
    Json::Value rules = parseJson(c.rules);
    // The added rule goes behind the case's own word rules and changes nothing. append makes an
    // array of a missing member, so a card case may leave out "word_part_replace" but must not
    // give it another type.
    rules["dsl_cards"] = true;
    // A headword never holds a line feed, but any rule sends the cards to worker threads.
    rules["word_part_replace"].append(parseJson(R"(["
", "", "plain"])"));
    expectConverted(c, rules, "card reading");
}

using namespace std::string_literals;

// An entry line is the headword, two spaces, the translation lines run together with their tabs,
// and CR LF. Empty lines and directives don't end an entry: "a", tab "x", two empty lines, tab "y"
// still give one line. Translation lines before the first headword are kept for it, and without
// any headword nothing is written. A NUL cuts off the rest of its line, so "a", NUL, "b" leaves
// "a"; a headword that starts with NUL is empty but still counts.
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
                "caf\xA9  \t\xD0?\r\n", 1},
    // The Unicode mode writes a surrogate that a rule holds as U+FFFD, and a byte that encodes no
    // character as itself, even before the second half of a pair that a rule cut apart.
    ConvertCase{"LoneSurrogatesOfRulesBesideKeptBytes", "x\x80\n\t\x80\xF0\x9D\x84\x9E\n",
                R"({"unicode": true, "word_part_replace": [["x", "\udc00"]],
                    "dsl_translation_line_replace": [["\t(.).", "\\1", "regexp"]]})",
                "\xEF\xBF\xBD\x80  \x80\xEF\xBF\xBD\r\n", 1}));

INSTANTIATE_TEST_SUITE_P(Cards, ConvertCards, testing::Values(
    ConvertCase{"TwoHeadwordsShareTheBody", "a\nb\n\tx\n\ty\n", "{}", "a  \tx\ty\r\nb  \tx\ty\r\n", 2},
    ConvertCase{"ThreeHeadwordsThenTheNextCard", "a\r\nb\r\nc\r\n\tx\r\nd\r\n\ty\r\ne\r\n\tz\r\n", "{}",
                "a  \tx\r\nb  \tx\r\nc  \tx\r\nd  \ty\r\ne  \tz\r\n", 5},
    ConvertCase{"DirectiveAndEmptyLineBetweenHeadwords", "a\n#NAME \"d\"\n\r\n\nb\n\tx\n#\n\n\ty\n", "{}",
                "a  \tx\ty\r\nb  \tx\ty\r\n", 2},
    ConvertCase{"SpaceTabAndMixedIndents", "a\n  x\n\ty\n \t z\n\t \tw \n", "{}", "a  \tx\ty\tz\tw \r\n", 1},
    ConvertCase{"IndentOfOnlyBlanksIsALoneTab", "a\n   \n\t \t\r\n \n", "{}", "a  \t\t\t\r\n", 1},
    ConvertCase{"LineRulesSeeOneTabForTheIndent", "a\n \t x\n    y\n",
                R"({"dsl_translation_line_replace": [["^\t([^\t ].*)$", "<\\1>", "regexp"]]})",
                "a  <x><y>\r\n", 1},
    ConvertCase{"TildeIsTheFirstHeadword", "a\nbc\n\t~ and ~\n", "{}", "a  \ta and a\r\nbc  \ta and a\r\n", 2},
    ConvertCase{"EscapedTildeStays", "a\n\t\\~ \\\\~ ~\\\n", "{}", "a  \t\\~ \\\\a a\\\r\n", 1},
    ConvertCase{"TildeInAHeadwordLineStays", "~a\n\t~\n", "{}", "~a  \t~a\r\n", 1},
    ConvertCase{"TildeTakesTheHeadwordWithoutBracesBeforeAnyRule",
                "colo{u}r\n\t~\n\\{x\\}{y}\n\t~\na\\\\{b}\n\t~\n",
                R"({"word_part_replace": [["o", "0"], ["{", ""], ["}", ""]]})",
                "c0l0ur  \tcolour\r\n\\x\\y  \t\\{x\\}y\r\na\\\\b  \ta\\\\b\r\n", 3},
    ConvertCase{"NulEndsHeadwordAndBodyText", "a\0z\n\t~\0~\n\t\0~\n"s, "{}", "a  \ta\t\r\n", 1},
    ConvertCase{"BodyBeforeTheFirstHeadword", "\t~ pre\n  pre2\na\nb\n\tx\n", "{}",
                "a  \ta pre\tpre2\tx\r\nb  \ta pre\tpre2\tx\r\n", 2},
    ConvertCase{"BodyBeforeAHeadwordWithoutBody", "\tpre ~\n#x\na\nb", "{}", "a  \tpre a\r\nb  \tpre a\r\n", 2},
    ConvertCase{"HeadwordsAtTheEndWithoutBody", "a\n\tx\nb\nc", "{}", "a  \tx\r\nb  \r\nc  \r\n", 3},
    ConvertCase{"BodyWithoutHeadwordWritesNothing", "\tx\n  ~\n", "{}", "", 0},
    ConvertCase{"BodyIsRewrittenOnceForAllHeadwords", "aa\nb\n\tx\n\t~\n\ty~\n\tz\n",
                R"({"dsl_translation_line_replace": [["^\ta+$", "<A>", "regexp"], ["b", "B"]],
                    "translation_part_replace": [["^\t", "", "regexp"], ["\t", "|"], ["B", "<B>"]]})",
                "aa  x<A>|yaa|z\r\nb  x<A>|yaa|z\r\n", 2},
    ConvertCase{"OneHeadwordWithTildeAndBlockRules", "a\n\t~x\n\ty\n",
                R"({"dsl_translation_line_replace": [["ax", "A"]], "translation_part_replace": [["\t", "|"]]})",
                "a  |A|y\r\n", 1},
    ConvertCase{"CardsOneAfterAnother", "a\nb\n\t~\nc\n\tx\nd\ne\n\t~\n", "{}",
                "a  \ta\r\nb  \ta\r\nc  \tx\r\nd  \td\r\ne  \td\r\n", 5}));

// "~" and "^~" in a headword line after the first stand for the first headword, before the word
// rules; in the first headword line they are text.
INSTANTIATE_TEST_SUITE_P(TildeInHeadwordLines, ConvertCards, testing::Values(
    ConvertCase{"LaterLinesTakeTheFirst", "dog\n~ days\n^~ Star\n\t~!\n", "{}",
                "dog  \tdog!\r\ndog days  \tdog!\r\nDog Star  \tdog!\r\n", 3},
    ConvertCase{"WithoutBracesBeforeTheWordRules", "colo{u}r\n~ed\n", R"({"word_part_replace": [["o", "0"]]})",
                "c0l0{u}r  \r\nc0l0ured  \r\n", 2},
    ConvertCase{"EscapedStays", "dog\n\\~ x\n\t~\n", "{}", "dog  \tdog\r\n\\~ x  \tdog\r\n", 2},
    ConvertCase{"TextInTheFirstLine", "~a\n~b\n\t~\n", "{}", "~a  \t~a\r\n~ab  \t~a\r\n", 2},
    ConvertCase{"OnlyInItsCard", "a\n\tx\n~\n~b\n\t~\n", "{}", "a  \tx\r\n~  \t~\r\n~b  \t~\r\n", 3},
    ConvertCase{"NotInSubEntries", "a\n\t@ ~ s\n\t~\n", "{}", "a  \r\n~ s  \t~ s\r\n", 2}));

// "^~" is the headword with the case of its first letter changed; in the byte model only ASCII
// letters change.
INSTANTIATE_TEST_SUITE_P(CaretTilde, ConvertCards, testing::Values(
    ConvertCase{"FlipsTheFirstLetter", "Moscow\n\t^~ ~ ^~^~\ndog\n\t^~ ~ ^~^~\n", "{}",
                "Moscow  \tmoscow Moscow moscowmoscow\r\ndog  \tDog dog DogDog\r\n", 2},
    ConvertCase{"EscapesStay", "dog\n\t\\^~ ^\\~ \\\\^~ ^^~ ^\n", "{}", "dog  \t\\^dog ^\\~ \\\\Dog ^Dog ^\r\n", 1},
    ConvertCase{"OnlyTheFirstCharacterAndOnlyLetters", "dOG\n\t^~\n1a\n\t^~\n\xE9t\xE9\n\t^~\n{x}y\n\t^~\n", "{}",
                "dOG  \tDOG\r\n1a  \t1a\r\n\xE9t\xE9  \t\xE9t\xE9\r\n{x}y  \tXy\r\n", 4},
    ConvertCase{"BeforeTheLineRules", "a\n\t^~\n", R"({"dsl_translation_line_replace": [["A", "<A>"]]})",
                "a  \t<A>\r\n", 1},
    ConvertCase{"NoLetterBeyondAsciiInTheByteModel", "москва\n\t^~\n", "{}", "москва  \tмосква\r\n", 1},
    // In the Unicode mode every letter, by Qt's case tables; a pair is one character, and a byte
    // that encodes none stays.
    ConvertCase{"EveryLetterInTheUnicodeMode",
                "москва\n\t^~|~\nΩμέγα\n\t^~|~\né\n\t^~|~\n𐐨x\n\t^~|~\n1я\n\t^~|~\n\xFF" "a\n\t^~|~\n",
                R"({"unicode": true})",
                "москва  \tМосква|москва\r\nΩμέγα  \tωμέγα|Ωμέγα\r\né  \tÉ|é\r\n𐐨x  \t𐐀x|𐐨x\r\n"
                "1я  \t1я|1я\r\n\xFF" "a  \t\xFF" "a|\xFF" "a\r\n",
                6},
    ConvertCase{"FromTheSourcesCodePage", "#SOURCE_CODE_PAGE \"Cyrillic\"\n\xEC\xE5\xF5\n\t^~\n", R"({"unicode": true})",
                "мех  \tМех\r\n", 1}));

// A sub-entry gives an entry line of its own after its card's, and its lines are not the card's.
INSTANTIATE_TEST_SUITE_P(SubEntries, ConvertCards, testing::Values(
    ConvertCase{"AfterTheirCard", "a\nb\n\tx\n\t@ s\n\ty ~\n\t@\n\tz ~\nc\n", "{}",
                "a  \tx\tz a\r\nb  \tx\tz a\r\ns  \ty s\r\nc  \r\n", 4},
    ConvertCase{"HeadwordByTheWordRules", "a\n\t@ Sub{x} \n\t^~|~\n\t@t\n", R"({"word_part_replace": [["S", "Z"]]})",
                "a  \r\nZub{x}  \tsubx|Subx\r\nt  \r\n", 3},
    ConvertCase{"BlockRulesForEach", "a\n\tx\n\t@ s\n\ty\n", R"({"translation_part_replace": [["\n", "!\n"]]})",
                "a  \tx!\r\ns  \ty!\r\n", 2},
    // Paragraph tags and blanks before the "@" go with it.
    ConvertCase{"AfterParagraphTags", "a\n\t[m1]@ dog days\n\tx ~\n\t[m1][*] @\n\ty\n\t[/m] \t@s\n", "{}",
                "a  \ty\r\ndog days  \tx dog days\r\ns  \r\n", 3},
    ConvertCase{"OtherTagsOrTextBeforeTheAtKeepTheLine", "a\n\t[b]@ x\n\t[m1]z@ y\n\t[m10]@ w\n\t[m1]@\n", "{}",
                "a  \t[b]@ x\t[m1]z@ y\t[m10]@ w\t[m1]@\r\n", 1}));

// Comments go first, across lines; what is left is read as any card.
INSTANTIATE_TEST_SUITE_P(Comments, ConvertCards, testing::Values(
    ConvertCase{"AcrossLines", "{{a\nb}}a{{\n}}b\n\tx {{c}}y\n\t{{\n\n}}\n{{z\n}}", "{}", "ab  \tx y\r\n", 1},
    ConvertCase{"NotForTheWordRules", "a{{b}}\n\tx\n", R"({"word_part_replace": [["{{b}}", "!"]]})",
                "a  \tx\r\n", 1}));

class ConvertVariants : public testing::TestWithParam<ConvertCase> {};

// With "dsl_variants", each variant of a headword line's optional parts is an entry line.
TEST_P(ConvertVariants, WritesAnEntryLinePerVariant)
{
    const ConvertCase& c = GetParam();
    Json::Value rules = parseJson(c.rules);
    rules["dsl_cards"] = true;
    rules["dsl_variants"] = true;
    expectConverted(c, rules, "variants");
    rules["dsl_variants"] = false;
    std::istringstream input(c.input);
    std::ostringstream output;
    convertEntries(input, output, rules, defaultConvertOptions());
    // c.output describes the variants, so it can't be used here. The check just asks whether a
    // parenthesis survives in the output when the input has one.
    EXPECT_EQ(output.str().find("(") != std::string::npos, c.input.find("(") != std::string::npos)
        << "without variants, headwords stay as written";
}

// The headword of 32 variants and the one of 64 that stays as written.
std::string partsHeadword(int parts)
{
    // partsHeadword(2) gives "(a)(b)z". The fixed z keeps the last variant from being empty.
    std::string headword;
    for (int i = 0; i < parts; ++i)
        headword += "(" + std::string(1, static_cast<char>('a' + i)) + ")";
    return headword + "z";
}

std::string variantsOf(int parts)
{
    std::string lines;
    // Each bit of which says whether a part is present, the leftmost part having the highest bit.
    // For two parts the values 3, 2, 1, 0 give "abz", "az", "bz", "z". The headword appears twice
    // in a line because the body of these cases is a tilde.
    for (int which = (1 << parts) - 1; which >= 0; --which) {
        std::string headword;
        for (int i = 0; i < parts; ++i) {
            if ((which >> (parts - 1 - i)) & 1)
                headword += static_cast<char>('a' + i);
        }
        lines += headword + "z  \t" + headword + "z\r\n";
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(Variants, ConvertVariants, testing::Values(
    ConvertCase{"CountedDownLeftmostPartHighest", "(pre)view(s)\n\t~\n", "{}",
                "previews  \tpreviews\r\npreview  \tpreview\r\nviews  \tviews\r\nview  \tview\r\n", 4},
    ConvertCase{"EachHeadwordLineInTurnSharingTheBody", "a(b)\nc\nd(e)\n\tx\n", "{}",
                "ab  \tx\r\na  \tx\r\nc  \tx\r\nde  \tx\r\nd  \tx\r\n", 5},
    ConvertCase{"ThirtyTwoAtMost", partsHeadword(5) + "\n\t~\n", "{}", variantsOf(5), 32},
    ConvertCase{"MoreStayAsWritten", partsHeadword(6) + "\n\t~\n", "{}",
                partsHeadword(6) + "  \t" + partsHeadword(6) + "\r\n", 1},
    ConvertCase{"EscapedParenthesesAreText", "a\\(b\\)(c)\n\t~\n", "{}",
                "a\\(b\\)c  \ta\\(b\\)c\r\na\\(b\\)  \ta\\(b\\)\r\n", 2},
    ConvertCase{"UnpairedStayAsWritten", "a(b(c))\na)b(c)\n(a\n\tx\n", "{}",
                "a(b(c))  \tx\r\na)b(c)  \tx\r\n(a  \tx\r\n", 3},
    ConvertCase{"NoDoubleOrOuterSpaces", "(to) go (a) way (x)\n", "{}",
                "to go a way x  \r\nto go a way  \r\nto go way x  \r\nto go way  \r\n"
                "go a way x  \r\ngo a way  \r\ngo way x  \r\ngo way  \r\n", 8},
    ConvertCase{"OfSubEntriesToo", "a\n\t@ b(c)\n\t^~\n", "{}", "a  \r\nbc  \tBc\r\nb  \tB\r\n", 3},
    // "~" stands for each variant of the first headword line, for the first variant after it.
    ConvertCase{"TildeOfTheFirstLineEachItsOwn", "a(b)\nc\n~ d(e)\n\t~\n", "{}",
                "ab  \tab\r\na  \ta\r\nc  \tab\r\nab de  \tab\r\nab d  \tab\r\n", 5},
    // Braces hold text, never an optional part.
    ConvertCase{"BracesHoldNoPart", "aa{(}bb{)}cc\n\t~\n", "{}", "aa{(}bb{)}cc  \taa(bb)cc\r\n", 1},
    ConvertCase{"PartsBesideBraces", "{(}пре{)}вращать(ся)\n\t~\n", "{}",
                "{(}пре{)}вращаться  \t(пре)вращаться\r\n{(}пре{)}вращать  \t(пре)вращать\r\n", 2},
    ConvertCase{"BracesInsideAPart", "a(b{)}c)d\n", "{}", "ab{)}cd  \r\nad  \r\n", 2},
    ConvertCase{"UnclosedOrEscapedBraceIsText", "a{(b)\nc\\{(d)\\}\n", "{}",
                "a{b  \r\na{  \r\nc\\{d\\}  \r\nc\\{\\}  \r\n", 4},
    // A variant left empty or blank is not written; a line whose every variant would be stays.
    ConvertCase{"NoEmptyOrBlankVariant", "(a)\n(a)(b)\n( )\n\tx\n", "{}",
                "a  \tx\r\nab  \tx\r\na  \tx\r\nb  \tx\r\n( )  \tx\r\n", 5}));

class ConvertMerged : public testing::TestWithParam<ConvertCase> {};

// With "merge_headwords", entry lines of one headword next to each other are one line, on one
// thread and on workers with a batch for every card alike.
TEST_P(ConvertMerged, WritesARunOfOneHeadwordAsOneLine)
{
    const ConvertCase& c = GetParam();
    Json::Value rules = parseJson(c.rules);
    rules["dsl_cards"] = true;
    rules["merge_headwords"] = true;
    rules["word_part_replace"].append(parseJson(R"(["
", "", "plain"])"));
    expectConverted(c, rules, "merged");
}

INSTANTIATE_TEST_SUITE_P(Merge, ConvertMerged, testing::Values(
    ConvertCase{"NextToEachOther", "a\n\tx\na\n\ty\na\n\tz\nb\n\tw\n", "{}", "a  \tx | \ty | \tz\r\nb  \tw\r\n", 2},
    ConvertCase{"NotApart", "a\n\tx\nb\n\ty\na\n\tz\n", "{}", "a  \tx\r\nb  \ty\r\na  \tz\r\n", 3},
    ConvertCase{"HeadwordsAsWritten", "a{b}\nab\nab \nAb\n\tx\n", R"({"word_part_replace": [["{", ""], ["}", ""]]})",
                "ab  \tx | \tx\r\nab   \tx\r\nAb  \tx\r\n", 3},
    ConvertCase{"OfACardItsSubEntriesAndVariants", "a(b)\n\tx\na\n\ty\n\t@ a\n\tz\n",
                R"({"dsl_variants": true})", "ab  \tx\r\na  \tx | \ty | \tz\r\n", 2},
    ConvertCase{"Separator", "a\n\tx\na\n\ty\n", R"({"merge_separator": "<\n>"})", "a  \tx<\r\n>\ty\r\n", 1},
    ConvertCase{"EmptySeparator", "a\n\tx\na\n\ty\n", R"({"merge_separator": ""})", "a  \tx\ty\r\n", 1},
    ConvertCase{"OnlyTheFinalLineEndGoes", "a\n\tx\na\n\ty\n", R"({"translation_part_replace": [["x", "x\n"]]})",
                "a  \tx\r\n | \ty\r\n", 1},
    ConvertCase{"BlocksWithoutLineEnd", "a\n\tx\na\n\ty\nb\n", R"({"translation_part_replace": [["\n", ""]]})",
                "a  \tx | \tyb  ", 2},
    ConvertCase{"EmptyTranslations", "a\na\n", "{}", "a   | \r\n", 1}));

// A merged translation counts toward the most an entry holds: the run that would pass it ends
// the conversion with the entry's message, after the lines before it, and nothing after it is
// written.
TEST(LineMerger, RefusesARunLongerThanAnEntryHolds)
{
    LineMerger merger = lineMerger(parseJson(R"({"dsl_cards": true, "merge_headwords": true})"));
    merger.limit = 10;
    OutputChunk chunk;
    const auto add = [&chunk](const std::string& headword, const std::string& translation, std::int64_t line) {
        chunk.bytes += headword;
        const std::size_t headwordEnd = chunk.bytes.size();
        chunk.bytes += translation + "\r\n";
        chunk.lines.push_back(
            {headwordEnd, chunk.bytes.size(), static_cast<std::int64_t>(translation.size()) + 1, line, std::string()});
    };
    std::ostringstream output;
    add("a  ", "x", 1);
    add("b  ", "12", 3);
    add("b  ", "345", 5);
    writeChunk(merger, chunk, output);
    add("b  ", "6", 7);
    add("c  ", "y", 9);
    try {
        writeChunk(merger, chunk, output);
        ADD_FAILURE() << "a run of 11 characters passed";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "The entry of line 3 is longer than " + std::to_string(maxTextLength) +
                                                   " bytes, the most an entry can hold");
    }
    add("d  ", "z", 11);
    writeChunk(merger, chunk, output);
    endMerging(merger, output);
    EXPECT_EQ(output.str(), "a  x\r\n");
    EXPECT_TRUE(chunk.bytes.empty() && chunk.lines.empty());
}

// The output is bad before the first read. A count of 0 and a read position still at 0 show that
// the source isn't consumed for a result nobody can receive.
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

// Takes the first `room` bytes written to it, then fails as a full disk does.
class FullOutput : public std::streambuf {
public:
    explicit FullOutput(std::size_t room) : room_(room) {}

    std::string taken;

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize size) override
    {
        const auto took = std::min(static_cast<std::size_t>(size), room_ - taken.size());
        taken.append(bytes, took);
        return static_cast<std::streamsize>(took);
    }
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()) || taken.size() == room_)
            return traits_type::eof();
        taken += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t room_;
};

// A card of many headwords sharing a long body, written to an output that fails early: the
// conversion ends within a chunk or so of entry lines instead of making every one, and the
// output holds the same bytes on one thread as on workers.
TEST(ConvertEntries, StopsMakingACardsEntryLinesOnceTheOutputHasFailed)
{
    const std::size_t headwords = 20000;
    const std::string body = "\t" + std::string(std::size_t(64) << 10, 'b') + "\n";
    std::string source;
    for (std::size_t i = 0; i < headwords; ++i)
        source += "h" + std::to_string(i) + "\n";
    source += body;
    const std::size_t room = std::size_t(1) << 20;
    std::string expected;
    for (std::size_t i = 0; expected.size() < room; ++i)
        expected += "H" + std::to_string(i) + "  " + body.substr(0, body.size() - 1) + "\r\n";
    expected.resize(room);
    const Json::Value rules = parseJson(R"({"dsl_cards": true, "word_part_replace": [["h", "H"]]})");
    for (const ConvertOptions& options : everyWayOfConverting) {
        std::istringstream input(source);
        FullOutput full(room);
        std::ostream output(&full);
        const std::int64_t made = convertEntries(input, output, rules, options);
        EXPECT_TRUE(output.fail());
        EXPECT_TRUE(full.taken == expected) << options.workers << " workers";
        // On one thread the count is of the entry lines made, of 64 KB each: those that filled
        // the output's room and a chunk besides. Workers count those of finished batches only.
        if (options.workers < 2) {
            EXPECT_LT(made, static_cast<std::int64_t>((room + 2 * outputChunk) / body.size()));
        }
    }
}

} // namespace

namespace {

// Delivers `bytes`, then fails as a read that runs out of memory does.
class FailingSource : public std::streambuf {
public:
    explicit FailingSource(const std::string& bytes) : bytes_(bytes)
    {
        // The read area points into the object's own copy, so bytes_ must not change while the
        // buffer is in use.
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

protected:
    // Called once the bytes given have been used up, where a normal buffer would report the end of
    // file. An istream by default catches such an exception and just sets badbit, yet the tests
    // expect this very message to reach the caller of convertEntries.
    int_type underflow() override { throw std::runtime_error("the source failed"); }

private:
    std::string bytes_;
};

// The batch value 1 << 20 is larger than the sources used below, so finished entries and the
// failing one can share a batch; with 1 they are in separate batches.
const ConvertOptions waysOfFailing[] = {{1, 1 << 20}, {2, 1}, {2, 64}, {3, 1 << 20}};

// Runs a conversion that must fail with `message` and returns what it wrote.
std::string failingConversion(std::istream& input, const Json::Value& rules, const ConvertOptions& options,
                              const std::string& message)
{
    // Lives outside the try block, so what was written before the exception can still be returned
    // and compared.
    std::ostringstream output;
    try {
        convertEntries(input, output, rules, options);
        ADD_FAILURE() << "no failure on " << options.workers << " workers";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message) << options.workers << " workers";
    }
    return output.str();
}

// Every entry line finished before a failure has been written, on any number of threads: also a
// failure to read the source, which leaves the entry or card being read unfinished.
TEST(ConvertEntries, WritesEveryEntryLineBeforeAFailingRead)
{
    const std::string entries = repeat("w\n\tx\n", 3000);
    for (const bool cards : {false, true}) {
        Json::Value rules = parseJson(R"({"word_part_replace": [["w", "W"]]})");
        rules["dsl_cards"] = cards;
        for (const ConvertOptions& options : waysOfFailing) {
            FailingSource source(entries + "unfinished\n\ty\n");
            std::istream input(&source);
            EXPECT_TRUE(failingConversion(input, rules, options, "the source failed") ==
                        repeat("W  \tx\r\n", 3000))
                << options.workers << " workers, cards " << cards;
        }
    }
}

// A comment never closed ends the run at the line it opens on, on any number of threads, after
// the entry lines of the cards that ended before it; a comment closed, however long, is removed.
TEST(ConvertEntries, FailsAtACommentNeverClosed)
{
    const std::string entries = repeat("w\n\tx\n", 3000);
    const Json::Value rules = parseJson(R"({"dsl_cards": true, "word_part_replace": [["w", "W"]]})");
    for (const ConvertOptions& options : waysOfFailing) {
        std::istringstream input(entries + "v\n\ty {{ typo\nlost\n\tlost\n");
        EXPECT_TRUE(failingConversion(input, rules, options, "The comment opened on line 6002 is never closed") ==
                    repeat("W  \tx\r\n", 3000))
            << options.workers << " workers";
        std::istringstream closed(entries + "v\n\ty {{" + repeat("long\n", 200000) + "}}z\n");
        std::ostringstream output;
        EXPECT_EQ(convertEntries(closed, output, rules, options), 3001) << options.workers << " workers";
        EXPECT_TRUE(output.str() == repeat("W  \tx\r\n", 3000) + "v  \ty z\r\n") << options.workers << " workers";
    }
}

// An included file is read in its own encoding, whatever the source's, and its cards come out
// where it stands, on any number of threads. (The opener has stepped over a byte-order mark, as
// the input stage does.)
TEST(ConvertEntries, ReadsAnIncludedFileInItsOwnEncoding)
{
    const Json::Value rules = parseJson(R"({"dsl_cards": true, "unicode": true, "word_part_replace": [["x", "y"]]})");
    const std::string utf8Word = "\xD0\xBC\xD0\xB8\xD1\x80";
    SourceIncludes includes;
    includes.open = [](const std::string& path, const std::string&) {
        IncludedFile file;
        const bool cp1251 = path == "cp1251";
        file.bytes = std::make_unique<std::stringbuf>(cp1251 ? "#SOURCE_CODE_PAGE \"Cyrillic\"\nx\n\t\xEC\xE8\xF0\n"
                                                             : "z\n\t\xC3\xA9\n");
        file.form = cp1251 ? SourceForm::plain : SourceForm::utf8ByteOrderMark;
        file.identity = {1, path.size()};
        return file;
    };
    const std::string source = "#INCLUDE \"cp1251\"\n" + repeat("a\n\t" + utf8Word + "\n", 100) +
                               "#INCLUDE \"utf8\"\n" + repeat("b\n\t" + utf8Word + "\n", 100);
    const std::string expected = "y  \t" + utf8Word + "\r\n" + repeat("a  \t" + utf8Word + "\r\n", 100) +
                                 "z  \t\xC3\xA9\r\n" + repeat("b  \t" + utf8Word + "\r\n", 100);
    for (ConvertOptions options : everyWayOfConverting) {
        options.includes = includes;
        std::istringstream input(source);
        std::ostringstream output;
        EXPECT_EQ(convertEntries(input, output, rules, options), 202) << options.workers << " workers";
        EXPECT_TRUE(output.str() == expected) << options.workers << " workers";
    }
}

// Holds texts to `length` characters while it lives.
struct LoweredTextLimit {
    explicit LoweredTextLimit(std::int64_t length) { setMaxTextLength(length); }
    ~LoweredTextLimit() { setMaxTextLength(mostTextLength); }
    LoweredTextLimit(const LoweredTextLimit&) = delete;
    LoweredTextLimit& operator=(const LoweredTextLimit&) = delete;
};

// A line, or an entry's lines, longer than a text holds end the run as the source is read, on
// one thread and on workers alike, after the entry lines before them; here at a lowered limit,
// which the stress run meets at the real one.
TEST(ConvertEntries, ALineOrAnEntryLongerThanATextHoldsEndsTheRun)
{
    const LoweredTextLimit limit(1000);
    const struct {
        std::string source;
        std::string message;
    } cases[] = {
        {"#NAME \"long\"\nfirst\n\tx\nheadword\n\t" + std::string(1100, 'a') + "\nnext\n",
         "Line 5 is longer than 1000 bytes, the most a line can hold"},
        {"first\n\tx\n\n#directive\nheadword\n" + repeat("\t" + std::string(300, 'a') + "\n", 4) + "next\n",
         "The entry of line 5 is longer than 1000 bytes, the most an entry can hold"},
    };
    for (const auto& c : cases) {
        for (const char* rules : {"{}", R"({"word_part_replace": [["zzz", "y"]]})"}) {
            for (const ConvertOptions& options : waysOfFailing) {
                std::istringstream input(c.source);
                EXPECT_EQ(failingConversion(input, parseJson(rules), options, c.message), "first  \tx\r\n")
                    << rules << " on " << options.workers << " workers";
            }
        }
    }
}

// A rule whose result would pass the most a text holds ends the run with its message, after the
// entry lines before it, on one thread and on workers: a plain rule, a literal expression and one
// that doubles a group, each on the path that counts a long result before building it.
TEST(ConvertEntries, ARuleThatMakesALineLongerThanATextHoldsEndsTheRun)
{
    const LoweredTextLimit limit(1000);
    const std::string source = "first\n\tx\nheadword\n\t" + std::string(600, 'a') + "\nnext\n\ty\n";
    const char* const message =
        "Rule 1 of \"dsl_translation_line_replace\" makes line 4 longer than 1000 bytes, the most a text can hold";
    for (const char* rules : {R"({"dsl_translation_line_replace": [["a", "ab"]]})",
                              R"({"dsl_translation_line_replace": [["a", "ab", "regexp"]]})",
                              R"({"dsl_translation_line_replace": [["(a+)$", "\\1\\1", "regexp"]]})"}) {
        for (const ConvertOptions& options : waysOfFailing) {
            std::istringstream input(source);
            EXPECT_EQ(failingConversion(input, parseJson(rules), options, message), "first  \tx\r\n")
                << rules << " on " << options.workers << " workers";
        }
    }
}

#if QT_VERSION_MAJOR < 6
// A rule that makes each "a" a megabyte long: a line of 1100 of them would pass the most a Qt 5
// text holds, which the rule tells before it builds the text.
Json::Value growingRule()
{
    Json::Value rule(Json::arrayValue);
    rule.append("a");
    rule.append(std::string(1 << 20, 'x'));
    rule.append("regexp");
    return rule;
}

const std::string tooLong = " longer than 1073741790 bytes, the most a text can hold";

TEST(ConvertEntries, WritesEveryEntryLineBeforeARuleFails)
{
    const std::string as(1100, 'a');
    // Line 6002 holds the "a"s, in the 3001st entry or card.
    const std::string source = repeat("w\n\tx\n", 3000) + "v\n" + "\t" + as + "\n" + repeat("w\n\tx\n", 10);
    for (const bool cards : {false, true}) {
        Json::Value rules = parseJson(R"({"word_part_replace": [["w", "W"]]})");
        rules["dsl_cards"] = cards;
        rules["dsl_translation_line_replace"].append(growingRule());
        for (const ConvertOptions& options : waysOfFailing) {
            std::istringstream input(source);
            EXPECT_TRUE(failingConversion(input, rules, options,
                                          "Rule 1 of \"dsl_translation_line_replace\" makes line 6002" + tooLong) ==
                        repeat("W  \tx\r\n", 3000))
                << options.workers << " workers, cards " << cards;
        }
    }
}

// The headwords of a card before the one that fails have their entry lines.
TEST(ConvertEntries, WritesTheEntryLinesOfACardBeforeItsFailingHeadword)
{
    Json::Value rules = parseJson(R"({"dsl_cards": true, "translation_part_replace": [["\t", "|"]]})");
    rules["word_part_replace"].append(growingRule());
    for (const ConvertOptions& options : waysOfFailing) {
        std::istringstream input("x\n\ty\nb\nc\n" + std::string(1100, 'a') + "\nd\n\t~\n");
        EXPECT_EQ(failingConversion(input, rules, options,
                                    "Rule 1 of \"word_part_replace\" makes line 5" + tooLong),
                  "x  |y\r\nb  |b\r\nc  |b\r\n")
            << options.workers << " workers";
    }
}

// A body line before the first headword is named by its own line, not by the headword's.
TEST(ConvertEntries, NamesTheLineOfABodyLineBeforeTheFirstHeadword)
{
    Json::Value rules = parseJson(R"({"dsl_cards": true})");
    rules["dsl_translation_line_replace"].append(growingRule());
    for (const ConvertOptions& options : waysOfFailing) {
        std::istringstream input("#NAME \"x\"\n  " + std::string(1100, 'a') + "\n\n\nhead\n\tbody\n");
        EXPECT_EQ(failingConversion(input, rules, options,
                                    "Rule 1 of \"dsl_translation_line_replace\" makes line 2" + tooLong),
                  "");
    }
}
#endif

TEST(UsableProcessors, CountsTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_GE(usableProcessors(), 1u);
    // The mask gives an upper bound and not an exact value, so the test also accepts a smaller
    // count.
    EXPECT_LE(usableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    // A running thread has at least one processor in its mask, so the search ends.
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The count is stored and the old mask restored before the check, because the affinity belongs
    // to the thread and would otherwise confine later tests, and the threads they start, to one
    // processor.
    const unsigned processors = usableProcessors();
    ::sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(processors, 1u);
}

} // namespace
