#include "rules/findbytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Haystacks of few distinct bytes, so that the needle's first and last bytes stand in many places
// where the needle doesn't: every place of a block is then a candidate now and then, and the
// bytes of a near miss sit at every distance from a block's end.
std::string bytesFrom(std::uint32_t& state, std::size_t size, std::string_view alphabet)
{
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes += alphabet[(state >> 16) % alphabet.size()];
    }
    return bytes;
}

// findBytes, and the search of processors without AVX2 where the needle has two bytes or more.
std::size_t findEither(std::string_view bytes, std::string_view needle, std::size_t from, bool withoutAvx2)
{
    if (!withoutAvx2 || needle.size() < 2 || needle.size() > bytes.size() || from > bytes.size() - needle.size())
        return findBytes(bytes, needle, from);
    return findLongerBytesWithoutAvx2(bytes, needle, bytes.data() + from);
}

class FindBytes : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(AnyProcessor, FindBytes, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "WithoutAvx2" : "AsRun"; });

TEST_P(FindBytes, AgreesWithTheStandardSearchAtEveryLengthAndStart)
{
    std::uint32_t state = 7;
    for (const std::string_view alphabet : {std::string_view("[a"), std::string_view("[ab]"), std::string_view("\x80\xff\0a", 4)}) {
        for (std::size_t haystack = 0; haystack <= 100; ++haystack) {
            for (std::size_t needle = 1; needle <= 20; ++needle) {
                for (int round = 0; round < 6; ++round) {
                    const std::string bytes = bytesFrom(state, haystack, alphabet);
                    const std::string sought = bytesFrom(state, needle, alphabet);
                    for (std::size_t from = 0; from <= haystack + 1; ++from)
                        ASSERT_EQ(findEither(bytes, sought, from, GetParam()), std::string_view(bytes).find(sought, from))
                            << "haystack \"" << bytes << "\" needle \"" << sought << "\" from " << from;
                }
            }
        }
    }
}

TEST_P(FindBytes, FindsTheNeedleAtEveryPlaceAroundTheBlocks)
{
    // Near misses (first and last byte right, a middle one wrong) before the needle, and the
    // needle in each place, up to the very end of the bytes, where no block of sixteen fits.
    const std::vector<std::string> needles = {"[/", "[/p]", "[p title=\"", " </div>", "&lt;&lt;",
                                              std::string("\0x\0", 3)};
    for (const std::string& needle : needles) {
        std::string miss = needle;
        if (miss.size() > 2)
            miss[1] = '#';
        for (std::size_t size = needle.size(); size <= 100; ++size) {
            for (std::size_t place = 0; place + needle.size() <= size; ++place) {
                std::string bytes(size, '[');
                if (miss != needle && place >= miss.size())
                    bytes.replace(0, miss.size(), miss);
                bytes.replace(place, needle.size(), needle);
                ASSERT_EQ(findEither(bytes, needle, 0, GetParam()), std::string_view(bytes).find(needle))
                    << "needle \"" << needle << "\" in \"" << bytes << "\"";
                ASSERT_EQ(findEither(bytes, needle, place + 1, GetParam()),
                          std::string_view(bytes).find(needle, place + 1));
            }
        }
    }
}

TEST(FindBytesBounds, NeedleLongerThanTheBytesOrStartPastThemIsNotFound)
{
    EXPECT_EQ(findBytes("", "a"), std::string_view::npos);
    EXPECT_EQ(findBytes("ab", "abc"), std::string_view::npos);
    EXPECT_EQ(findBytes("abc", "c", 3), std::string_view::npos);
    EXPECT_EQ(findBytes("abc", "bc", 2), std::string_view::npos);
    EXPECT_EQ(findBytes("abc", "c", 2), 2u);
}

} // namespace
