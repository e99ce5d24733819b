#include "convert/source.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string lineText(const Card& card, const SourceLine& line)
{
    return std::to_string(line.number) + ":" + std::string(card.bytes + line.begin, line.size);
}

// Every card read from `source`, in batches of `bytes`: "[headword lines | body lines]", each
// line as its number and its bytes.
std::string cardsOf(const std::string& source, bool cards, std::size_t bytes)
{
    std::istringstream input(source);
    SourceReader reader(*input.rdbuf(), cards);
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

// A card ends in one place, however the source is cut into batches.
TEST_P(ReadCards, SortsLinesIntoCards)
{
    const SourceCase& c = GetParam();
    for (const std::size_t bytes : {std::size_t(1), std::size_t(7), std::size_t(1) << 20})
        EXPECT_EQ(cardsOf(c.source, c.cards, bytes), c.read) << "batches of " << bytes << " bytes";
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

} // namespace
