#include "convert/source.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

namespace {

std::string lineText(const Card& card, const SourceLine& line)
{
    return std::to_string(line.number) + ":" + std::string(card.bytes + line.begin, line.size);
}

// Every card read from `source`, in batches of `bytes`, read whole or a byte at a time: "[headword
// lines | body lines]", each line as its number and its bytes, with each sub-entry after the
// body lines as " @" its headword "|" its body lines.
std::string cardsOf(const std::string& source, bool cards, std::size_t bytes, bool trickle = false)
{
    std::istringstream whole(source);
    TrickleSource byByte(source);
    SourceReader reader(trickle ? static_cast<std::streambuf&>(byByte) : *whole.rdbuf(), cards);
    CardBatch batch;
    std::string read;
    while (readCards(reader, batch, bytes)) {
        for (std::size_t i = 0; i < batch.cards.size(); ++i) {
            const Card card = cardAt(batch, i);
            read += "[";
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
    return read;
}

struct SourceCase {
    const char* name;
    bool cards;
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
    for (const std::size_t bytes : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
        EXPECT_EQ(cardsOf(c.source, c.cards, bytes), c.read) << "batches of " << bytes << " bytes";
        EXPECT_EQ(cardsOf(c.source, c.cards, bytes, true), c.read)
            << "batches of " << bytes << " bytes read a byte at a time";
    }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(Lines, ReadCards, testing::Values(
    SourceCase{"EntryPerHeadword", false, "a\n\tx\r\n\ty\nb\r\nc\n\tz", "[1:a |2:\tx 3:\ty][4:b |][5:c |6:\tz]"},
    SourceCase{"SkippedLinesKeepTheirNumbers", false, "#NAME\n\n\r\na\n#x\n\r\n\tx\n", "[4:a |7:\tx]"},
    SourceCase{"TranslationLinesBeforeTheFirstHeadword", false, "\tp\n a\n\tx\n", "[2: a |1:\tp 3:\tx]"},
    SourceCase{"NoHeadword", false, "\tp\n#x\n\tq", ""},
    SourceCase{"CrOnlyOnce", false, "a\r\r\n\t\r\n", "[1:a\r |2:\t]"},
    SourceCase{"NulBytesStay", false, "a\0b\n\t\0\n"s, "[1:a\0b |2:\t\0]"s}));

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
    SourceCase{"UnclosedRunsToTheEnd", true, "a\n\tx {{ no end\nb\n\ty\n", "[1:a |2:\tx ]"},
    SourceCase{"UnclosedAtTheLeftMargin", true, "a\n\tx\n  {{ no end", "[1:a |2:\tx]"},
    SourceCase{"LoneBraceAtTheEnd", true, "a\n\tx{", "[1:a |2:\tx{]"},
    SourceCase{"ReadLineByLineTheyStay", false, "a{{x\ny}}\n\t{{z}}\n", "[1:a{{x |][2:y}} |3:\t{{z}}]"}));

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
