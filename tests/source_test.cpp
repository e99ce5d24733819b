#include "convert/source.h"
#include "support.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace {

std::string lineText(const Card& card, const SourceLine& line)
{
    // The line's begin is an offset into the card's bytes, not a pointer, so a line has to be read
    // together with its own card.
    return std::to_string(line.number) + ":" + std::string(card.bytes + line.begin, line.size);
}

// The files that sources include, by the path a directive writes: "d1" includes "d2" and so on
// up to "d17"; "main" is the main source.
std::map<std::string, std::string> includedFiles()
{
    std::map<std::string, std::string> files = {
        {"i", "c\n\tz\nd\n"}, {"e", ""}, {"body", "\tb\n"}, {"n", "#INCLUDE \"i\"\nh\n\tn\n"},
        {"open", "x\n\ty {{\n"}, {"self", "a\n#INCLUDE \"self\"\n"}, {"main", ""}, {"d17", ""}};
    for (int depth = 1; depth < 16; ++depth)
        files["d" + std::to_string(depth)] = "#INCLUDE \"d" + std::to_string(depth + 1) + "\"\n";
    files["d16"] = "z\n#INCLUDE \"d17\"\n";
    return files;
}

// Opens the files of includedFiles() from memory, each with an identity of its own, looked for by
// its path alone, whatever the directory.
SourceIncludes memoryIncludes()
{
    SourceIncludes includes;
    includes.identity = {1, 0};
    includes.open = [files = includedFiles()](const std::string& path, const std::string&) {
        const auto file = files.find(path);
        if (file == files.end())
            throw std::runtime_error("missing " + path);
        IncludedFile opened;
        opened.bytes = std::make_unique<std::stringbuf>(file->second);
        const auto index = static_cast<std::uint64_t>(std::distance(files.begin(), file));
        opened.identity = path == "main" ? FileIdentity{1, 0} : FileIdentity{2, index};
        return opened;
    };
    return includes;
}

// Every card read from `source`, in batches of `bytes`, read whole or a byte at a time: "[headword
// lines | body lines]", each line as its number and its bytes, with each sub-entry after the
// body lines as " @" its headword "|" its body lines; a card of an included file (memoryIncludes)
// with the file's name before it; then "!" and the message of a failure that ends the reading.
std::string cardsOf(const std::string& source, bool cards, std::size_t bytes, bool trickle = false)
{
    std::istringstream whole(source);
    TrickleSource byByte(source);
    SourceReader reader(trickle ? static_cast<std::streambuf&>(byByte) : *whole.rdbuf(), cards, SourceEncoding(),
                        memoryIncludes());
    CardBatch batch;
    std::string read;
    try {
        while (readCards(reader, batch, bytes)) {
            for (std::size_t i = 0; i < batch.cards.size(); ++i) {
                const Card card = cardAt(batch, i);
                read += *card.source + "[";
                for (std::size_t j = 0; j < card.headwordCount; ++j)
                    read += lineText(card, card.headwords[j]) + " ";
                read += "|";
                for (std::size_t j = 0; j < card.bodyCount; ++j)
                    read += (j == 0 ? "" : " ") + lineText(card, card.body[j]);
                const SourceLine* body = card.subEntryBody;
                for (std::size_t j = 0; j < card.subEntryCount; ++j) {
                    read += " @" + lineText(card, card.subEntries[j].headword) + " |";
                    for (std::size_t k = 0; k < card.subEntries[j].bodyCount; ++k)
                        read += " " + lineText(card, *body++);
                }
                read += "]";
            }
        }
    } catch (const std::runtime_error& failure) {
        read += "!" + std::string(failure.what());
    }
    return read;
}

struct SourceCase {
    const char* name;
    // False reads line by line, where each headword line starts an entry of its own; true reads
    // cards, where headwords in a row share a body.
    bool cards;
    // Not a const char*, so that a source can hold NUL bytes, written with the s suffix.
    std::string source;
    std::string read;
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadCards : public testing::TestWithParam<SourceCase> {};

// A card ends in one place, however the source is cut into batches and reads.
TEST_P(ReadCards, SortsLinesIntoCards)
{
    const SourceCase& c = GetParam();
    // The small limits are reached within or soon after a card, while 1 MiB has room for each of
    // these sources in one batch.
    for (const std::size_t bytes : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
        EXPECT_EQ(cardsOf(c.source, c.cards, bytes), c.read) << "batches of " << bytes << " bytes";
        EXPECT_EQ(cardsOf(c.source, c.cards, bytes, true), c.read)
            << "batches of " << bytes << " bytes read a byte at a time";
    }
}

using namespace std::string_literals;

// In the first case b and c follow each other and still become two entries, b with no body. A line
// indented by a blank is a headword here, and only one CR before the LF is dropped, so a line
// ending in two keeps one.
INSTANTIATE_TEST_SUITE_P(Lines, ReadCards, testing::Values(
    SourceCase{"EntryPerHeadword", false, "a\n\tx\r\n\ty\nb\r\nc\n\tz", "[1:a |2:\tx 3:\ty][4:b |][5:c |6:\tz]"},
    SourceCase{"SkippedLinesKeepTheirNumbers", false, "#NAME\n\n\r\na\n#x\n\r\n\tx\n", "[4:a |7:\tx]"},
    SourceCase{"TranslationLinesBeforeTheFirstHeadword", false, "\tp\n a\n\tx\n", "[2: a |1:\tp 3:\tx]"},
    SourceCase{"NoHeadword", false, "\tp\n#x\n\tq", ""},
    SourceCase{"CrOnlyOnce", false, "a\r\r\n\t\r\n", "[1:a\r |2:\t]"},
    SourceCase{"NulBytesStay", false, "a\0b\n\t\0\n"s, "[1:a\0b |2:\t\0]"s}));

// Indentation becomes a single tab, so a line of blanks alone stays as an empty body line, while a
// line with nothing on it is skipped. Body lines ahead of the first headword go to the first card;
// without a headword nothing is delivered.
INSTANTIATE_TEST_SUITE_P(Cards, ReadCards, testing::Values(
    SourceCase{"HeadwordsInARowShareTheBody", true, "a\n#x\n\nb\n\tx\nc\n\ty\n", "[1:a 4:b |5:\tx][6:c |7:\ty]"},
    SourceCase{"IndentsBecomeOneTab", true, "a\n  x\n \t y\n\t\t\n   \r\n", "[1:a |2:\tx 3:\ty 4:\t 5:\t]"},
    SourceCase{"BodyBeforeTheFirstHeadword", true, "  p\na\nb\n\tx\n", "[2:a 3:b |1:\tp 4:\tx]"},
    SourceCase{"HeadwordsAtTheEnd", true, "a\n\tx\nb\nc", "[1:a |2:\tx][3:b 4:c |]"},
    SourceCase{"BodyWithoutHeadword", true, " x\n\ty\n", ""}));

// Comments go before a line is sorted; the lines keep the numbers of the source's lines they
// start on.
INSTANTIATE_TEST_SUITE_P(Comments, ReadCards, testing::Values(
    SourceCase{"JoinTheLinesTheySpan", true, "a{{x\ny}}b\n\tx\nc\n", "[1:ab |3:\tx][4:c |]"},
    SourceCase{"AtTheLeftMarginLeaveAHeadword", true, "{{note}}a\n\tx {{y}}\n", "[1:a |2:\tx ]"},
    SourceCase{"LinesLeftBlankAreSkipped", true, "a\n\t{{c}}\n  {{c}} \t\r\n{{c}}\n\t\n\tx\n",
               "[1:a |5:\t 6:\tx]"},
    SourceCase{"WhatIsLeftDecidesTheClass", true, "a\n{{x}}\ty\n{{x}} z\n{{x}}#d\n{{x}}b\n",
               "[1:a |2:\ty 3:\tz][5:b |]"},
    // A line that a comment joins has the number of the first of the source's lines.
    SourceCase{"ManyLinesKeepTheNumbersAfter", true, "a\n{{\n\n\r\n}}\tx\n{{1\n}}{{2\n}}\n{{3\n}}b\n",
               "[1:a |2:\tx][9:b |]"},
    SourceCase{"BackslashEscapesTheBraceOutside", true, "a\\{{b}}\n\t\\\\{{c}}d \\{{{e}}\n",
               "[1:a\\{{b}} |2:\t\\\\d \\{]"},
    SourceCase{"NothingIsEscapedInside", true, "a{{\\}}b{{ { } \\\n}}c\n", "[1:abc |]"},
    SourceCase{"ThirdBraceIsText", true, "a{{{x}}}b\n{{}}c\n", "[1:a}b 2:c |]"},
    SourceCase{"LoneBraceAtTheEnd", true, "a\n\tx{", "[1:a |2:\tx{]"},
    SourceCase{"ReadLineByLineTheyStay", false, "a{{x\ny}}\n\t{{z}}\n", "[1:a{{x |][2:y}} |3:\t{{z}}]"}));

// A comment that is never closed ends the reading at the line it opens on, after the cards that
// ended before that line: a headword line before it ends the card before.
INSTANTIATE_TEST_SUITE_P(UnclosedComments, ReadCards, testing::Values(
    SourceCase{"InABodyLine", true, "a\n\tx\nb\n\tx {{ no end\nc\n\ty\n",
               "[1:a |2:\tx]!The comment opened on line 4 is never closed"},
    SourceCase{"AfterAHeadword", true, "a\n\tx\nb {{ no end\n\ty\n",
               "[1:a |2:\tx]!The comment opened on line 3 is never closed"},
    SourceCase{"AtTheLeftMarginOfTheLastLine", true, "a\n\tx\n  {{ no end",
               "!The comment opened on line 3 is never closed"},
    SourceCase{"OnALineOfItsOwn", true, "a\n\tx\n{{\n\n",
               "!The comment opened on line 3 is never closed"},
    SourceCase{"AfterCommentsThatJoinLines", true, "a\n\tx {{1\n}} {{2\n\n}}y\nb\n\tz{{3\n}}{{ no\n end\n",
               "[1:a |2:\tx  y]!The comment opened on line 8 is never closed"},
    SourceCase{"OpenedBeforeABraceAtTheEnd", true, "a\n\tx {{ y }", "!The comment opened on line 2 is never closed"},
    SourceCase{"InADirective", true, "#NAME \"{{\"\na\n\tx\n", "!The comment opened on line 1 is never closed"}));

// A file that an include names is read where it stands, as a source of its own, in batches of its
// own: the card before the include ends there, and one in the included file ends with it.
INSTANTIATE_TEST_SUITE_P(Includes, ReadCards, testing::Values(
    SourceCase{"ReadWhereItStands", true, "a\n\tx\n#INCLUDE \"i\"\nb\n\ty\n",
               "[1:a |2:\tx]i[1:c |2:\tz]i[3:d |][4:b |5:\ty]"},
    SourceCase{"EndTheCardsAroundThem", true, "a\n#INCLUDE \"e\"\n\tx\nb\n\ty\n",
               "[1:a |][4:b |3:\tx 5:\ty]"},
    SourceCase{"BodyWithoutAHeadwordIsDropped", true, " p\n#INCLUDE \"i\"\n#INCLUDE \"body\"\na\n",
               "i[1:c |2:\tz]i[3:d |][4:a |]"},
    SourceCase{"Nested", true, "#INCLUDE\t\"n\" \r\na\n", "i[1:c |2:\tz]i[3:d |]n[2:h |3:\tn][2:a |]"},
    SourceCase{"CommentsStayInTheirFile", true, "a{{ x }}\n\t{{\n#INCLUDE \"i\"\n}}x\n#INCLUDE \"open\"\n",
               "[1:a |2:\tx]!The comment opened on line 2 of \"open\" is never closed"},
    SourceCase{"SixteenDeep", true, "#INCLUDE \"d2\"\na\n", "d16[1:z |][2:a |]"},
    SourceCase{"SeventeenDeep", true, "#INCLUDE \"d1\"\na\n",
               "d16[1:z |]!Line 2 of \"d16\" includes \"d17\", more than 16 includes deep"},
    SourceCase{"Missing", true, "a\n\tx\n\n#INCLUDE \"missing\"\nb\n", "[1:a |2:\tx]!can't readmissing"},
    SourceCase{"OfItself", true, "#INCLUDE \"self\"\n",
               "self[1:a |]!Line 2 of \"self\" includes \"self\", a file already being read"},
    SourceCase{"OfTheMainSource", true, "a\n\tx\n#INCLUDE \"main\"\n",
               "[1:a |2:\tx]!Line 3 includes \"main\", a file already being read"},
    SourceCase{"NotAnIncludeIsADirective", true, "#INCLUDE\"i\"\n#INCLUDE \"i\" x\n#INCLUDE \"i\na\n#include \"i\"\n",
               "[4:a |]"},
    SourceCase{"ReadLineByLineTheyAreDirectives", false, "a\n#INCLUDE \"i\"\n\tx\n", "[1:a |3:\tx]"}));

// A body line "@ headword" opens a sub-entry, "@" alone or the next one closes it.
INSTANTIATE_TEST_SUITE_P(SubEntries, ReadCards, testing::Values(
    SourceCase{"TakeTheirLines", true, "a\n\tx\n\t@ sub\n\ty\n\t@\n\tz\nb\n", "[1:a |2:\tx 6:\tz @3:sub | 4:\ty][7:b |]"},
    SourceCase{"OneClosesTheOneBefore", true, "a\n\t@s1\n\tx\n  @ \t s 2 \r\n\ty\nb\n",
               "[1:a | @2:s1 | 3:\tx @4:s 2 | 5:\ty][6:b |]"},
    SourceCase{"EndWithTheirCard", true, "a\n\t@ s\nb\n\ty\n\t@ t\n", "[1:a | @2:s |][3:b |4:\ty @5:t |]"},
    SourceCase{"LoneAtOutsideIsABodyLine", true, "a\n\t@\n \t@ \t\n\t@ s\n\t@\n\t@\n",
               "[1:a |2:\t@ 3:\t@ \t 6:\t@ @4:s |]"},
    SourceCase{"BeforeTheFirstHeadword", true, "\t@ s\n\tx\na\n\ty\n", "[3:a |4:\ty @1:s | 2:\tx]"},
    SourceCase{"AtTheLeftMarginIsAHeadword", true, "@ a\n\tx\n", "[1:@ a |2:\tx]"},
    SourceCase{"OpenedBehindAComment", true, "a\n\t{{c}}@ s{{d\n}}t\n\tx\n", "[1:a | @2:st | 4:\tx]"},
    SourceCase{"NulEndsTheHeadword", true, "a\n\t@ s \0x\n\t@\0t\n\ty\n"s, "[1:a |4:\ty @2:s |]"},
    SourceCase{"ReadLineByLineTheyAreTranslationLines", false, "a\n\t@ s\n", "[1:a |2:\t@ s]"}));

// A line longer than a read of the source, and a card longer than a batch.
TEST(ReadCards, KeepsLongLinesAndCardsWhole)
{
    const std::string longLine = "\t" + std::string(300000, 'x');
    const std::string source = "a\n" + longLine + "\n" + repeat("b\n", 50000) + "\t" + longLine + "\nc\n";
    std::string expected = "[1:a |2:" + longLine + "][";
    for (int line = 3; line < 50003; ++line)
        expected += std::to_string(line) + ":b ";
    expected += "|50003:" + longLine + "][50004:c |]";
    // Compared with == inside EXPECT_TRUE so that a failure doesn't print two huge strings.
    for (const std::size_t bytes : {std::size_t(1), std::size_t(1) << 20})
        EXPECT_TRUE(cardsOf(source, true, bytes) == expected) << "batches of " << bytes << " bytes";
}

// A batch of short lines ends where its bytes and its line records reach the budget: the records
// take several times the bytes of such lines, which alone would make batches several times as big.
TEST(ReadCards, CountsLineRecordsInABatch)
{
    const std::size_t entries = 20000;
    const std::string source = repeat("w\n\tt\n", entries);
    const std::size_t budget = 4096;
    const std::size_t entry = 5 + 2 * sizeof(SourceLine) + sizeof(CardEnd);
    std::istringstream input(source);
    SourceReader reader(*input.rdbuf(), true);
    CardBatch batch;
    std::size_t read = 0;
    while (readCards(reader, batch, budget)) {
        const std::size_t taken = batch.bytes.size +
                                  (batch.headwords.size() + batch.body.size()) * sizeof(SourceLine) +
                                  batch.cards.size() * sizeof(CardEnd);
        read += batch.cards.size();
        EXPECT_LE(taken, budget + entry) << "after " << read << " entries";
        if (read < entries) {
            EXPECT_GE(taken + entry, budget) << "after " << read << " entries";
        }
    }
    EXPECT_EQ(read, entries);
}

} // namespace
