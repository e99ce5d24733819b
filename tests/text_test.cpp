#include "rules/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string everyByteValue(std::size_t size)
{
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes += static_cast<char>(1 + (i * 37) % 255);
    return bytes;
}

TEST(Text, EveryByteMakesOneCharacterAndComesBackUnchanged)
{
    // Lengths around the blocks that the conversion back to bytes works in.
    for (const std::size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 255, 1000}) {
        const std::string bytes = everyByteValue(size);
        const QString text = textFromBytes(bytes);
        ASSERT_EQ(static_cast<std::size_t>(text.size()), size);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(text[static_cast<int>(i)].unicode(), static_cast<unsigned char>(bytes[i])) << i;
        EXPECT_EQ(bytesFromText(text).toStdString(), bytes) << size;
        std::string appended = "head";
        appendBytesFromText(appended, text);
        EXPECT_EQ(appended, "head" + bytes) << size;
    }
}

TEST(Text, EndsAtTheFirstNulByte)
{
    using namespace std::string_literals;
    EXPECT_EQ(bytesFromText(textFromBytes("ab\0cd"s)).toStdString(), "ab");
    EXPECT_TRUE(textFromBytes("\0ab"s).isEmpty());
    QString text = QStringLiteral("x");
    const std::string more = "yz\0w"s;
    appendTextFromBytes(text, more.data(), more.size());
    EXPECT_EQ(bytesFromText(text).toStdString(), "xyz");
}

#if QT_VERSION_MAJOR < 6
TEST(Text, HoldsUpToItsLimitAndRefusesMore)
{
    // The limit is what a QString really holds: a text of that length can be made.
    QString text;
    text.resize(static_cast<int>(maxTextLength - 1));
    const char byte = 'a';
    appendTextFromBytes(text, &byte, 1);
    EXPECT_EQ(text.size(), maxTextLength);
    EXPECT_THROW(appendTextFromBytes(text, &byte, 1), TextTooLong);
    EXPECT_EQ(text.size(), maxTextLength);
}
#else
// Qt 6 counts characters in 64 bits: a text holds more than an int can count, its limit lies
// beyond any memory.
TEST(Text, HoldsMoreThanAnIntCounts)
{
    QString text;
    text.resize(static_cast<TextIndex>(maxSearchLength));
    const char byte = 'a';
    appendTextFromBytes(text, &byte, 1);
    EXPECT_EQ(text.size(), maxSearchLength + 1);
    EXPECT_EQ(text.back(), QLatin1Char('a'));
    EXPECT_NO_THROW(requireTextLength(std::int64_t(1) << 40));
}
#endif

} // namespace
