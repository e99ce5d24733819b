#include "convert/convert.h"
#include "convert/sourceencoding.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The lines of a source, how the input stage delivered it, and the encoding that its lines
// decide: a codec's name, "UTF-8", or "" while nothing is decided yet.
struct DetectionCase {
    const char* name;
    std::vector<std::string> lines;
    const char* encoding;
    SourceForm form = SourceForm::plain;
    bool cards = false;
};

void PrintTo(const DetectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourceEncodingDetection : public testing::TestWithParam<DetectionCase> {};

// Every byte above 127, as each encoding reads it.
std::string highBytes()
{
    std::string bytes;
    for (int byte = 0x80; byte < 0x100; ++byte)
        bytes += static_cast<char>(byte);
    return bytes;
}

void expectDecided(const SourceEncoding& source, const DetectionCase& c)
{
    const std::string expected = c.encoding;
    EXPECT_EQ(source.decided, !expected.empty());
    if (expected.empty() || expected == "UTF-8") {
        EXPECT_EQ(source.encoding.kind, TextEncoding::Kind::utf8);
        return;
    }
    ASSERT_EQ(source.encoding.kind, TextEncoding::Kind::codePage);
    const std::optional<TextEncoding> codePage = codePageEncoding(c.encoding);
    ASSERT_TRUE(codePage);
    EXPECT_EQ(textFromBytes(highBytes(), source.encoding), textFromBytes(highBytes(), *codePage));
}

// The lines, LF after each, the last with or without one.
std::string sourceOf(const DetectionCase& c, bool lastLf)
{
    std::string source;
    for (const std::string& line : c.lines)
        source += line + "\n";
    if (!lastLf && !source.empty())
        source.pop_back();
    return source;
}

TEST_P(SourceEncodingDetection, DecidesByTheHeaderTheMarkAndTheFirstLineAbove127)
{
    const DetectionCase& c = GetParam();
    for (const bool lastLf : {true, false}) {
        SCOPED_TRACE(lastLf ? "last line with LF" : "last line without LF");
        const std::string bytes = sourceOf(c, lastLf);
        SourceEncoding source = startSourceEncoding(c.form, true, c.cards);
        takeSourceBytes(source, bytes.data(), bytes.size());
        endSourceBytes(source);
        expectDecided(source, c);
    }
}

// The source is read in pieces of any size: a directive, a character or a line end may be cut
// between two.
TEST_P(SourceEncodingDetection, DecidesAlikeWhateverPiecesTheSourceComesIn)
{
    const DetectionCase& c = GetParam();
    const std::string bytes = sourceOf(c, true);
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        for (std::size_t first = 0; first < std::min(bytes.size(), std::size_t(40)); ++first) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + " after " + std::to_string(first));
            SourceEncoding source = startSourceEncoding(c.form, true, c.cards);
            takeSourceBytes(source, bytes.data(), first);
            for (std::size_t at = first; at < bytes.size(); at += piece)
                takeSourceBytes(source, bytes.data() + at, std::min(piece, bytes.size() - at));
            endSourceBytes(source);
            expectDecided(source, c);
            if (HasFailure())
                return;
        }
    }
}

const std::string cyrillic = "#SOURCE_CODE_PAGE \"Cyrillic\"\r";
const std::string russian = "#CONTENTS_LANGUAGE \"Russian\"\r";
// "мех" in windows-1251 and in UTF-8.
const std::string mex1251 = "\xEC\xE5\xF5";
const std::string mexUtf8 = "мех";

INSTANTIATE_TEST_SUITE_P(Sources, SourceEncodingDetection, testing::Values(
    DetectionCase{"NoDirective", {"#NAME \"x\"", "", "a", "\t" + mexUtf8}, "UTF-8"},
    // Without a directive the first headword line decides, whatever follows.
    DetectionCase{"NoDirectiveAsciiOnly", {"#NAME \"x\"", "a"}, "UTF-8"},
    DetectionCase{"Cyrillic", {"#NAME \"x\"", cyrillic, "", "a", "\t" + mex1251}, "windows-1251"},
    DetectionCase{"EveryName", {"#SOURCE_CODE_PAGE  \"EasternEuropean\"", mex1251}, "windows-1250"},
    DetectionCase{"Latin", {"#SOURCE_CODE_PAGE\t\"Latin\"", mex1251}, "windows-1252"},
    DetectionCase{"Greek", {"#SOURCE_CODE_PAGE \"Greek\"", mex1251}, "windows-1253"},
    DetectionCase{"Turkish", {"#SOURCE_CODE_PAGE \"Turkish\"", mex1251}, "windows-1254"},
    DetectionCase{"Arabic", {"#SOURCE_CODE_PAGE \"Arabic\"", mex1251}, "windows-1256"},
    DetectionCase{"Baltic", {"#SOURCE_CODE_PAGE \"Baltic\"  ", mex1251}, "windows-1257"},
    DetectionCase{"UnknownName", {"#SOURCE_CODE_PAGE \"Chinese\"", mex1251}, "UTF-8"},
    DetectionCase{"OtherDirective", {"#SOURCE_CODE_PAGES \"Cyrillic\"", mex1251}, "UTF-8"},
    // The last directive of the header counts.
    DetectionCase{"TwoDirectives", {"#SOURCE_CODE_PAGE \"Greek\"", cyrillic, mex1251}, "windows-1251"},
    // A directive after the first headword line is not part of the header.
    DetectionCase{"DirectiveAfterFirstHeadword", {"a", cyrillic, "\t" + mex1251}, "UTF-8"},
    // A line indented by spaces is a headword line, except to card reading.
    DetectionCase{"DirectiveAfterALineIndentedBySpaces", {" a", cyrillic, mex1251}, "UTF-8"},
    DetectionCase{"DirectiveAfterABodyLine", {" a", cyrillic, mex1251}, "windows-1251", SourceForm::plain, true},
    // A source converted to UTF-8 that kept its header.
    DetectionCase{"FirstHighLineIsUtf8", {cyrillic, "a", "\t" + mexUtf8, "\t" + mex1251}, "UTF-8"},
    DetectionCase{"FirstHighLineIsADirectiveInUtf8", {"#NAME \"" + mexUtf8 + "\"", cyrillic, "a", "\t" + mex1251},
                  "UTF-8"},
    DetectionCase{"FirstHighLineIsADirectiveInTheCodePage", {"#NAME \"" + mex1251 + "\"", cyrillic, "a"},
                  "windows-1251"},
    DetectionCase{"ByteOrderMark", {cyrillic, "a", "\t" + mex1251}, "UTF-8", SourceForm::utf8ByteOrderMark},
    DetectionCase{"Utf16", {cyrillic, "a", "\t" + mex1251}, "UTF-8", SourceForm::utf16},
    // Until a line holds a byte above 127 the code page can't be told from UTF-8, nor need it.
    DetectionCase{"AsciiWithDirective", {cyrillic, "a", "\tb"}, ""},
    // The directive's blanks may be many, its name only one of the list, whole and alone.
    DetectionCase{"ManyBlanks", {"#SOURCE_CODE_PAGE" + std::string(40, ' ') + "\t\"Cyrillic\" \t\r\r", mex1251},
                  "windows-1251"},
    DetectionCase{"NoBlankBeforeTheName", {"#SOURCE_CODE_PAGE\"Cyrillic\"", mex1251}, "UTF-8"},
    DetectionCase{"NameTooLong", {"#SOURCE_CODE_PAGE \"CyrillicCyrillicCyrillic\"", mex1251}, "UTF-8"},
    DetectionCase{"NameUnquoted", {"#SOURCE_CODE_PAGE Cyrillic", mex1251}, "UTF-8"},
    DetectionCase{"TextAfterTheName", {"#SOURCE_CODE_PAGE \"Cyrillic\" x", mex1251}, "UTF-8"},
    // Past the header only the first line with a byte above 127 counts, whatever its kind.
    DetectionCase{"AsciiEntriesFirst", {cyrillic, "a", "\tb", "", "c", "\t" + mex1251}, "windows-1251"},
    DetectionCase{"FirstHighLineADirectiveAfterTheHeader", {cyrillic, "a", "#x " + mexUtf8, "\t" + mex1251},
                  "UTF-8"},
    DetectionCase{"FirstHighLineCutUtf8", {cyrillic, "a", "\t" + mexUtf8.substr(0, 3), "\t" + mexUtf8},
                  "windows-1251"},
    // A body line before the first headword needs its encoding at once.
    DetectionCase{"HighBodyLineBeforeTheHeadword", {cyrillic, "\t" + mex1251, "#SOURCE_CODE_PAGE \"Greek\""},
                  "windows-1251"},
    // Without a code page named, the languages name one.
    DetectionCase{"ContentsLanguage", {"#INDEX_LANGUAGE\t\"English\"\r", russian, "\r", "a\r", "\t" + mex1251},
                  "windows-1251"},
    DetectionCase{"IndexLanguage", {"#INDEX_LANGUAGE \"Ukrainian\"", "a", "\t" + mex1251}, "windows-1251"},
    DetectionCase{"CentralEuropean", {"#INDEX_LANGUAGE \"Polish\"", mex1251}, "windows-1250"},
    DetectionCase{"WesternEuropean", {"#CONTENTS_LANGUAGE \"German\"", mex1251}, "windows-1252"},
    DetectionCase{"LongestLanguageName", {"#CONTENTS_LANGUAGE \"SpanishTraditionalSort\"", mex1251}, "windows-1252"},
    DetectionCase{"GreekLanguage", {"#CONTENTS_LANGUAGE \"Greek\"", mex1251}, "windows-1253"},
    DetectionCase{"TurkishLanguage", {"#CONTENTS_LANGUAGE \"Turkish\"", mex1251}, "windows-1254"},
    DetectionCase{"ArabicLanguage", {"#CONTENTS_LANGUAGE \"Arabic\"", mex1251}, "windows-1256"},
    DetectionCase{"BalticLanguage", {"#CONTENTS_LANGUAGE \"Lithuanian\"", mex1251}, "windows-1257"},
    DetectionCase{"UnknownLanguage", {"#INDEX_LANGUAGE \"Chinese\"", mex1251}, "UTF-8"},
    DetectionCase{"UnknownLanguageBesideAKnownOne", {"#INDEX_LANGUAGE \"Chinese\"", russian, mex1251}, "windows-1251"},
    // Of two code pages, the one other than windows-1252, in either place; of two others, neither.
    DetectionCase{"LanguagesOtherThan1252Second", {"#INDEX_LANGUAGE \"French\"", russian, mex1251}, "windows-1251"},
    DetectionCase{"LanguagesOtherThan1252First", {"#INDEX_LANGUAGE \"Russian\"", "#CONTENTS_LANGUAGE \"English\"", mex1251},
                  "windows-1251"},
    DetectionCase{"LanguagesOfOneCodePage", {"#INDEX_LANGUAGE \"Bulgarian\"", russian, mex1251}, "windows-1251"},
    DetectionCase{"LanguagesOfTwoOthers", {"#INDEX_LANGUAGE \"Greek\"", russian, mex1251}, "UTF-8"},
    DetectionCase{"LastLanguageCounts", {"#CONTENTS_LANGUAGE \"Greek\"", russian, mex1251}, "windows-1251"},
    // A code page named wins over the languages, wherever it stands in the header.
    DetectionCase{"CodePageBeforeLanguages", {"#SOURCE_CODE_PAGE \"Greek\"", russian, mex1251}, "windows-1253"},
    DetectionCase{"CodePageAfterLanguages", {russian, "#SOURCE_CODE_PAGE \"Greek\"", mex1251}, "windows-1253"},
    // The rest as for a code page named.
    DetectionCase{"LanguageFirstHighLineIsUtf8", {russian, "a", "\t" + mexUtf8, "\t" + mex1251}, "UTF-8"},
    DetectionCase{"LanguageAfterFirstHeadword", {"a", russian, "\t" + mex1251}, "UTF-8"},
    DetectionCase{"LanguageWithByteOrderMark", {russian, "a", "\t" + mex1251}, "UTF-8", SourceForm::utf8ByteOrderMark},
    DetectionCase{"LanguageInUtf16", {russian, "a", "\t" + mex1251}, "UTF-8", SourceForm::utf16},
    DetectionCase{"LanguageAsciiOnly", {russian, "a", "\tb"}, ""},
    // Each keyword takes its own names, quoted and whole, as written.
    DetectionCase{"LanguageAsCodePageName", {"#SOURCE_CODE_PAGE \"Russian\"", mex1251}, "UTF-8"},
    DetectionCase{"CodePageNameAsLanguage", {"#CONTENTS_LANGUAGE \"Cyrillic\"", mex1251}, "UTF-8"},
    DetectionCase{"LanguageInLowerCase", {"#CONTENTS_LANGUAGE \"russian\"", mex1251}, "UTF-8"},
    DetectionCase{"LanguageUnquoted", {"#CONTENTS_LANGUAGE Russian", mex1251}, "UTF-8"},
    DetectionCase{"LanguageKeywordLonger", {"#CONTENTS_LANGUAGES \"Russian\"", mex1251}, "UTF-8"},
    DetectionCase{"LanguageKeywordCut", {"#CONTENTS \"Russian\"", mex1251}, "UTF-8"},
    DetectionCase{"OtherKeywordOfTheSameSecondByte", {"#COMMENT \"Russian\"", mex1251}, "UTF-8"}));

TEST(SourceEncodingDetection, IsLatin1InTheByteModel)
{
    for (const SourceForm form : {SourceForm::plain, SourceForm::utf8ByteOrderMark, SourceForm::utf16}) {
        const SourceEncoding source = startSourceEncoding(form, false, false);
        EXPECT_TRUE(source.decided);
        EXPECT_EQ(source.encoding.kind, TextEncoding::Kind::latin1);
    }
}

// A windows-1251 dictionary: English entries first, so that with a batch for every entry the
// first batch goes to a worker before the encoding is decided, then Cyrillic with a byte that the
// code page leaves undefined, 0x98. Its header names the code page, or its languages.
std::string source1251(const std::string& header)
{
    return "#NAME \"Test\"\r\n" + header + "\r\n\r\napple\r\n\t[trn]an apple[/trn]\r\nbanana\r\n\tb\r\n" + mex1251 +
           "\r\n\t[trn]" + mex1251 + "  \xF5\xEB\xE5\xE1\x98[/trn]\r\n";
}

const std::string sources1251[] = {source1251("#SOURCE_CODE_PAGE \"Cyrillic\""),
                                   source1251("#INDEX_LANGUAGE \"English\"\r\n#CONTENTS_LANGUAGE \"Russian\"")};

TEST(ConvertCodePage, WritesUtf8OnEveryNumberOfThreads)
{
    Json::Value rules = parseJson(R"({
        "unicode": true,
        "word_part_replace": [["х", "Х"]],
        "dsl_translation_line_replace": [["\\[/?trn\\]", "", "regexp"], ["\\s+", " ", "regexp"]]
    })");
    const std::string expected = "apple   an apple\r\nbanana   b\r\nмеХ   мех хлеб\x98\r\n";
    for (const std::string& source : sources1251) {
        for (const bool cards : {false, true}) {
            rules["dsl_cards"] = cards;
            for (const ConvertOptions& options : {ConvertOptions{1, 1 << 20}, ConvertOptions{2, 1}}) {
                for (const bool trickle : {false, true}) {
                    SCOPED_TRACE(source.substr(15, 20));
                    std::istringstream whole(source);
                    TrickleSource pieces(source);
                    std::istream input(trickle ? static_cast<std::streambuf*>(&pieces) : whole.rdbuf());
                    std::ostringstream output;
                    EXPECT_EQ(convertEntries(input, output, rules, options), 3) << options.workers << " workers";
                    EXPECT_EQ(output.str(), expected)
                        << options.workers << " workers, cards " << cards << ", trickling " << trickle;
                }
            }
        }
    }
}

// The same source as bytes: without "unicode" nothing changes.
TEST(ConvertCodePage, LeavesTheBytesInTheByteModel)
{
    const Json::Value rules = parseJson(R"({"dsl_translation_line_replace": [["\\[/?trn\\]", "", "regexp"]]})");
    for (const std::string& source : sources1251) {
        std::istringstream input(source);
        std::ostringstream output;
        EXPECT_EQ(convertEntries(input, output, rules, ConvertOptions{1, 1 << 20}), 3);
        EXPECT_EQ(output.str(),
                  "apple  \tan apple\r\nbanana  \tb\r\n" + mex1251 + "  \t" + mex1251 + "  \xF5\xEB\xE5\xE1\x98\r\n");
    }
}

// What the input stage found at the head of the source reaches the decision.
TEST(ConvertCodePage, ReadsASourceWithAByteOrderMarkAsUtf8)
{
    const Json::Value rules = parseJson(R"({"unicode": true})");
    const std::string source = cyrillic + "\na\xE0\n";
    for (const auto& [form, expected] : {std::pair{SourceForm::plain, "a\xD0\xB0  \r\n"s},
                                         std::pair{SourceForm::utf8ByteOrderMark, "a\xE0  \r\n"s},
                                         std::pair{SourceForm::utf16, "a\xE0  \r\n"s}}) {
        std::istringstream input(source);
        std::ostringstream output;
        convertEntries(input, output, rules, ConvertOptions{1, 1 << 20}, form);
        EXPECT_EQ(output.str(), expected);
    }
}

} // namespace
