// Reading an abbreviation file into labels and their titles, and giving a line's labels titles.
#include "convert/abbreviations.h"
#include "convert/includes.h"
#include "support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Checks two steps apart from each other: which labels and titles come out of an abbreviation
// file, and which tags of a line receive them. The tests get their labels through readFrom, which
// reads bytes from memory and passes an empty set of includes. titlesOf then turns the result into
// a map to compare with the expected one, while the tests of lines hand it to addTitles, which
// changes the line in place.
Abbreviations readFrom(const std::string& bytes, bool unicode = true)
{
    AbbreviationFile file;
    file.path = "d_abrv.dsl";
    file.file.bytes = std::make_unique<std::stringbuf>(bytes);
    return readAbbreviations(file, unicode, SourceIncludes());
}

// A value is stored as a whole attribute with a blank in front, ready to be put into the tag. That
// frame is checked and taken off here, so expected maps hold the text between the quotes, escapes
// included.
std::map<std::string, std::string> titlesOf(const Abbreviations& abbreviations)
{
    std::map<std::string, std::string> titles;
    for (auto i = abbreviations.titles.constBegin(); i != abbreviations.titles.constEnd(); ++i)
    {
        const std::string title = i.value().toStdString();
        EXPECT_EQ(title.substr(0, 8), " title=\"");
        EXPECT_EQ(title.back(), '"');
        // For "noun" the value has 13 characters: 8 before the text and 1 quote after it, so 13 -
        // 9 = 4 are kept.
        titles[i.key().toStdString()] = title.substr(8, title.size() - 9);
    }
    return titles;
}

struct FileCase {
    const char* name;
    std::string file;
    // The complete result: an extra label fails the case just as a missing one does.
    std::map<std::string, std::string> titles;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class AbbreviationFileReading : public testing::TestWithParam<FileCase> {};

TEST_P(AbbreviationFileReading, GivesEachHeadwordItsCardsBodyAsPlainText)
{
    EXPECT_EQ(titlesOf(readFrom(GetParam().file)), GetParam().titles);
}

// The lines of a meaning are joined by "; ", and a bare "@" returns from a sub-entry to the card,
// so "n" becomes "noun; second". Meanings are decoded and then escaped for the title: "[[x]]" is
// read as "[x]" and stored as "\[x\]".
INSTANTIATE_TEST_SUITE_P(
    Cards, AbbreviationFileReading,
    testing::Values(
        FileCase{"OneCard", "#NAME \"Labels\"\n\nn\n\tnoun\n", {{"n", "noun"}}},
        FileCase{"TagsRemovedLinesJoined", "adj\n\t[m1][trn]adjective[/trn][/m]\n\t[m2][i]of a noun[/i][/m]\n",
                 {{"adj", "adjective; of a noun"}}},
        FileCase{"BracketsThatAreNoTagStayEscaped", "tr\n\t[c darkgreen]trans[/c] [kl\xC9\xAA\xC9\x99]\n",
                 {{"tr", "trans \\[kl\xC9\xAA\xC9\x99\\]"}}},
        FileCase{"EscapesDecodedThenEscapedForTheTitle", "q\n\tsay \\\"hi\\\" \\\\ b\\ack \\[sic\\] [[x]]\n",
                 {{"q", "say \\\"hi\\\" \\\\ back \\[sic\\] \\[x\\]"}}},
        FileCase{"ReferencesLeaveTheirWord", "see\n\t<<other>> word\n", {{"see", "other word"}}},
        FileCase{"HeadwordEscapesDecodedBracesAndParenthesesKept",
                 "\\{a\\}b\n\tx\n{c}d\n\ty\n(e)f\n\tz\nfi\\z\\.\n\tw\n",
                 {{"{a}b", "x"}, {"{c}d", "y"}, {"(e)f", "z"}, {"fiz.", "w"}}},
        FileCase{"BlanksAroundAHeadwordDropped", "n \t\n\t  noun  \n", {{"n", "noun"}}},
        FileCase{"HeadwordsOfACardShareItsMeaning", "m\nmasc\n\tmasculine\n",
                 {{"m", "masculine"}, {"masc", "masculine"}}},
        FileCase{"ASubEntryIsALabelOfItsOwn", "n\n\tnoun\n\t@ pl\n\tplural\n\t@\n\tsecond\n",
                 {{"n", "noun; second"}, {"pl", "plural"}}},
        FileCase{"CommentsRemoved", "{{a note}}n\n\tnoun {{not this}}\n\t{{one\nwhole line}}\n\tsecond\n",
                 {{"n", "noun; second"}}},
        FileCase{"TheFirstMeaningIsKept", "n\n\tnoun\nn\n\tnumber\n", {{"n", "noun"}}},
        FileCase{"AnEmptyMeaningIsNoLabel", "x\n\t[m1][/m]\nn\n\tnoun\n", {{"n", "noun"}}},
        FileCase{"CrLfLines", "n\r\n\tnoun\r\n\r\nv\r\n\tverb\r\n", {{"n", "noun"}, {"v", "verb"}}}));

// The parameterized suite of this name is registered as Cards/AbbreviationFileReading, so the two
// don't collide.
TEST(AbbreviationFileReading, NamesTheLineOfACommentNeverClosed)
{
    try {
        readFrom("n\n\tnoun {{open\n\tstill\n");
        FAIL() << "no failure";
    } catch (const SourceLineFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "The comment opened on line 2 of \"d_abrv.dsl\" is never closed");
        EXPECT_EQ(failure.source, "d_abrv.dsl");
        EXPECT_EQ(failure.line, 2);
    }
}

TEST(AbbreviationFileReading, RefusesAFileLargerThanItsLimit)
{
    const std::string card = "n\n\tnoun\n";
    // At 8 bytes a card, 524288 cards fill the 4194304 bytes exactly. The limit itself is still
    // accepted; one more card is refused.
    std::string large = repeat(card, maxAbbreviationBytes / card.size());
    EXPECT_NO_THROW(readFrom(large));
    large += card;
    try {
        readFrom(large);
        FAIL() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "The abbreviation file \"d_abrv.dsl\" holds more than " +
                                                   std::to_string(maxAbbreviationBytes) + " bytes, the most it may hold");
    }
}

// In the byte model a label is its bytes, in the Unicode mode its characters: either way the
// UTF-8 label of a UTF-8 file is found in a UTF-8 line.
TEST(AbbreviationFileReading, FindsALabelBeyondAsciiInBothModels)
{
    const std::string file = "\xD1\x84\xD0\xB8\xD0\xB7.\n\t\xD1\x84\xD0\xB8\xD0\xB7\xD0\xB8\xD0\xBA\xD0\xB0\n";
    for (const bool unicode : {false, true}) {
        const Abbreviations abbreviations = readFrom(file, unicode);
        // The line has to use the same model as the labels: the first letter, D1 84, is one
        // character in the Unicode mode and two in the byte model, so mixed models would not
        // match.
        const TextEncoding encoding = unicode ? utf8Encoding() : TextEncoding();
        QString line = textFromBytes(std::string("\t[p]\xD1\x84\xD0\xB8\xD0\xB7.[/p]"), encoding);
        QString label;
        addTitles(line, 0, abbreviations, label);
        EXPECT_EQ(bytesFromText(line, encoding),
                  "\t[p title=\"\xD1\x84\xD0\xB8\xD0\xB7\xD0\xB8\xD0\xBA\xD0\xB0\"]\xD1\x84\xD0\xB8\xD0\xB7.[/p]")
            << unicode;
    }
}

struct TitleCase {
    const char* name;
    std::string line;
    std::string titled;
};

void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << c.name;
}

class LabelTitles : public testing::TestWithParam<TitleCase> {};

TEST_P(LabelTitles, GoOnlyToLabelsWhoseTextIsInTheFile)
{
    // The third label is written with escaped brackets but kept as "[s]", so a line may escape it
    // in either way.
    const Abbreviations abbreviations = readFrom("n\n\tnoun\na.\n\tsay \\\"a\\\" \\\\ b\n\\[s\\]\n\tsquare\n");
    QString line = QString::fromStdString(GetParam().line);
    QString label;
    // This check may say yes to a line that gets no title, such as one whose "[p]" is escaped;
    // addTitles decides.
    ASSERT_EQ(lineHasLabelTag(GetParam().line.data(), GetParam().line.size()),
              GetParam().line.find("[p]") != std::string::npos);
    addTitles(line, 0, abbreviations, label);
    EXPECT_EQ(line.toStdString(), GetParam().titled);
}

// A label is compared exactly, blanks and letter case included, after its escapes are decoded:
// "a\." finds "a." but stays as written in the line. After "\\" a tag is a real tag, whereas
// "\[p]" and "[[p]" are text.
INSTANTIATE_TEST_SUITE_P(
    Lines, LabelTitles,
    testing::Values(
        TitleCase{"Label", "\t[m1][p]n[/p] Hund", "\t[m1][p title=\"noun\"]n[/p] Hund"},
        TitleCase{"EveryLabel", "[p]n[/p], [p]v[/p] [p]n[/p]",
                  "[p title=\"noun\"]n[/p], [p]v[/p] [p title=\"noun\"]n[/p]"},
        TitleCase{"NotInTheFile", "\t[p]v[/p] [p]noun[/p]", "\t[p]v[/p] [p]noun[/p]"},
        TitleCase{"NotExactly", "\t[p] n[/p] [p]n [/p] [p]N[/p]", "\t[p] n[/p] [p]n [/p] [p]N[/p]"},
        TitleCase{"QuotesAndBackslashesEscaped", "\t[p]a.[/p]", "\t[p title=\"say \\\"a\\\" \\\\ b\"]a.[/p]"},
        TitleCase{"EscapesInTheLabelDecoded", "\t[p]a\\.[/p] [p]\\[s\\][/p] [p][[s]][/p]",
                  "\t[p title=\"say \\\"a\\\" \\\\ b\"]a\\.[/p] [p title=\"square\"]\\[s\\][/p] "
                  "[p title=\"square\"][[s]][/p]"},
        TitleCase{"AnEscapedTagIsText", "\t\\[p]n[/p] [[p]n[/p]", "\t\\[p]n[/p] [[p]n[/p]"},
        TitleCase{"AnEscapedBackslashLeavesTheTag", "\t\\\\[p]n[/p]", "\t\\\\[p title=\"noun\"]n[/p]"},
        TitleCase{"ATagInsideIsNoLabel", "\t[p][i]n[/i][/p] [p]n[c][/c][/p]", "\t[p][i]n[/i][/p] [p]n[c][/c][/p]"},
        TitleCase{"NeverClosed", "\t[p]n", "\t[p]n"},
        TitleCase{"NoLabel", "\t[p title=\"x\"]n[/p] [m1]n", "\t[p title=\"x\"]n[/p] [m1]n"}));

TEST(LabelTitles, BeginWhereTheLineBegins)
{
    const Abbreviations abbreviations = readFrom("n\n\tnoun\n");
    QString text = QStringLiteral("\t[p]n[/p]\t[p]n[/p]");
    QString label;
    // The first label with its tab takes 1 + 3 + 1 + 4 = 9 characters. What stands before the
    // index stays untouched, even though its label is known.
    addTitles(text, 9, abbreviations, label);
    EXPECT_EQ(text.toStdString(), "\t[p]n[/p]\t[p title=\"noun\"]n[/p]");
}

} // namespace
