#include "rules/text.h"

#include <QTextCodec>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::vector<char16_t> unitsOf(const QString& text)
{
    return std::vector<char16_t>(text.utf16(), text.utf16() + text.size());
}

QString textOfUnits(const std::vector<char16_t>& units)
{
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<TextIndex>(units.size()));
}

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

// UTF-8 bytes, the UTF-16 units of their text in the Unicode mode, where C1 to CF stand for
// bytes that encode no character (the units DBC1 to DBCF), and back to the same bytes.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::vector<char16_t> units;
};

void PrintTo(const Utf8Case& c, std::ostream* os)
{
    *os << c.name;
}

void expectDecodedAndWrittenBack(const Utf8Case& c)
{
    const QString text = textFromBytes(c.bytes, utf8Encoding());
    EXPECT_EQ(unitsOf(text), c.units);
    EXPECT_EQ(textLength(c.bytes.data(), c.bytes.size(), utf8Encoding()), text.size());
    EXPECT_EQ(bytesFromText(text, utf8Encoding()), c.bytes);
}

class Utf8Text : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Text, DecodesEveryByteAndWritesItBack)
{
    const Utf8Case& c = GetParam();
    expectDecodedAndWrittenBack(c);
    // Well-formed exactly when no unit stands for a byte.
    const bool standsForByte = std::any_of(c.units.begin(), c.units.end(), isByteCharacter);
    EXPECT_EQ(isWellFormedUtf8(c.bytes.data(), c.bytes.size()), !standsForByte);
}

INSTANTIATE_TEST_SUITE_P(WellFormed, Utf8Text, testing::Values(
    Utf8Case{"ascii", "a~\x7F", {'a', '~', 0x7F}},
    Utf8Case{"two bytes", "\xC2\x80\xC3\xA4\xD0\xBC\xDF\xBF", {0x80, 0xE4, 0x43C, 0x7FF}},
    Utf8Case{"three bytes", "\xE0\xA0\x80\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
             {0x800, 0x20AC, 0xD7FF, 0xE000, 0xFFFF}},
    Utf8Case{"four bytes", "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
             {0xD800, 0xDC00, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}},
    // A byte-order mark inside the text, even at its start, is a character like any other.
    Utf8Case{"byte-order mark", "\xEF\xBB\xBFx\xEF\xBB\xBF", {0xFEFF, 'x', 0xFEFF}},
    // U+FFFD written in the source stays a character; it is not taken for a decoding failure.
    Utf8Case{"replacement character", "\xEF\xBF\xBD\xC0", {0xFFFD, 0xEFC0}}));

INSTANTIATE_TEST_SUITE_P(IllFormed, Utf8Text, testing::Values(
    Utf8Case{"continuation bytes alone", "\x80" "a\xBF", {0xEF80, 'a', 0xEFBF}},
    Utf8Case{"lead without continuation", "\xC3" "a\xE2\x82" "z", {0xEFC3, 'a', 0xEFE2, 0xEF82, 'z'}},
    Utf8Case{"cut off at the end", "a\xF0\x9F\x98", {'a', 0xEFF0, 0xEF9F, 0xEF98}},
    Utf8Case{"overlong", "\xC0\x80\xC1\xBF\xE0\x9F\xBF\xF0\x8F\xBF\xBF",
             {0xEFC0, 0xEF80, 0xEFC1, 0xEFBF, 0xEFE0, 0xEF9F, 0xEFBF, 0xEFF0, 0xEF8F, 0xEFBF, 0xEFBF}},
    Utf8Case{"surrogate", "\xED\xA0\x80\xED\xBF\xBF", {0xEFED, 0xEFA0, 0xEF80, 0xEFED, 0xEFBF, 0xEFBF}},
    Utf8Case{"above U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", {0xEFF4, 0xEF90, 0xEF80, 0xEF80, 0xEFF5, 0xEF80}},
    Utf8Case{"never in UTF-8", "\xF8\xFE\xFF", {0xEFF8, 0xEFFE, 0xEFFF}},
    // A broken sequence doesn't swallow the character after it.
    Utf8Case{"character after a broken sequence", "\xE2\x82\xC3\xA4", {0xEFE2, 0xEF82, 0xE4}}));

// The characters that stand for bytes, where the source holds them, are read as their bytes, so
// that each stands for one byte only. They are well-formed UTF-8 and come back unchanged.
class ByteCharacterText : public testing::TestWithParam<Utf8Case> {};

TEST_P(ByteCharacterText, IsReadAsItsBytes)
{
    expectDecodedAndWrittenBack(GetParam());
    EXPECT_TRUE(isWellFormedUtf8(GetParam().bytes.data(), GetParam().bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(InTheSource, ByteCharacterText, testing::Values(
    Utf8Case{"first", "\xEE\xBE\x80", {0xEFEE, 0xEFBE, 0xEF80}},
    Utf8Case{"last, between letters", "a\xEE\xBF\xBF\xD0\xB0", {'a', 0xEFEE, 0xEFBF, 0xEFBF, 0x430}},
    Utf8Case{"next to them", "\xEE\xBD\xBF\xEF\x80\x80", {0xEF7F, 0xF000}}));

// At every boundary of the lead and continuation bytes, every byte comes back.
TEST(Utf8Text, EverySequenceAroundTheBoundariesComesBackUnchanged)
{
    const std::vector<int> follows = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    std::string bytes;
    const auto check = [&bytes] {
        const QString text = textFromBytes(bytes, utf8Encoding());
        const std::size_t size = bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0');
        ASSERT_EQ(bytesFromText(text, utf8Encoding()), bytes.substr(0, size)) << testing::PrintToString(bytes);
    };
    for (int lead = 0; lead < 0x100; ++lead) {
        for (const int second : follows) {
            for (const int third : follows) {
                for (const int fourth : {0x41, 0x80, 0xBF, 0xC0}) {
                    bytes = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                             static_cast<char>(fourth)};
                    check();
                    bytes.pop_back();
                    check();
                }
            }
        }
    }
}

// The text of UTF-8 bytes read one character at a time, each sequence found by asking which of its
// prefixes is well-formed and decoded by Qt: what the decoder's runs of ASCII must agree with.
std::vector<char16_t> unitsOneCharacterAtATime(const std::string& bytes)
{
    std::vector<char16_t> units;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 1;
        while (length <= 4 && !(at + length <= bytes.size() && isWellFormedUtf8(bytes.data() + at, length)))
            ++length;
        const bool byteCharacter = length == 3 && bytes[at] == '\xEE' && static_cast<unsigned char>(bytes[at + 1]) >= 0xBE;
        if (length > 4 || byteCharacter) {
            units.push_back(static_cast<char16_t>(0xEF00 + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        const QString character = QString::fromUtf8(bytes.data() + at, static_cast<int>(length));
        units.insert(units.end(), character.utf16(), character.utf16() + character.size());
        at += length;
    }
    return units;
}

// Each piece after runs of ASCII of every length up to past two blocks, so that it lands at every
// place of a block and at the end of the bytes, and with ASCII after it or none.
TEST(Utf8Text, RunsOfAsciiAgreeWithOneCharacterAtATimeAndComeBack)
{
    const std::string pieces[] = {
        "",                    // ASCII only
        "\x7F",                // the last ASCII byte
        "\x80",                // a continuation byte alone
        "\xC3",                // a lead cut off
        "\xC3\xA4",            // two bytes
        "\xC2\x80\xDF\xBF",    // the first and last of two bytes
        "\xDF\xC0",            // a lead of two bytes before another lead
        "\xD0\xB0\xD0\xB1",    // Cyrillic
        "\xE2\x82\xAC",        // three bytes
        "\xE2\x82",            // three bytes cut off
        "\xF0\x9F\x98\x80",    // a pair
        "\xF0\x9F\x98",        // a pair cut off
        "\xED\xA0\x80",        // a surrogate
        "\xEE\xBE\x80",        // a character that stands for a byte
        "\xC0\x80",            // overlong
        "\xFF",                // never in UTF-8
    };
    for (const std::string& piece : pieces) {
        for (std::size_t run = 0; run <= 40; ++run) {
            for (const std::size_t after : {0, 1, 17}) {
                const std::string bytes = std::string(run, 'a') + piece + std::string(after, 'z') + piece;
                EXPECT_EQ(unitsOf(textFromBytes(bytes, utf8Encoding())), unitsOneCharacterAtATime(bytes))
                    << testing::PrintToString(bytes);
                // Written back, through the blocks of ASCII of the writing, every byte comes back.
                EXPECT_EQ(bytesFromText(textFromBytes(bytes, utf8Encoding()), utf8Encoding()), bytes)
                    << testing::PrintToString(bytes);
                // Appended to a text that holds something already.
                QString text = QStringLiteral("x");
                appendTextFromBytes(text, bytes.data(), bytes.size(), utf8Encoding());
                EXPECT_EQ(text, QStringLiteral("x") + textFromBytes(bytes, utf8Encoding()));
            }
        }
    }
}

TEST(Utf8Text, EndsAtTheFirstNulByte)
{
    EXPECT_EQ(unitsOf(textFromBytes("\xD0\xB0\0\xD0\xB1"s, utf8Encoding())), std::vector<char16_t>{0x430});
    EXPECT_EQ(textLength("\xD0\xB0\0\xD0\xB1", 5, utf8Encoding()), 1);
}

// A rule that cuts a pair apart leaves a lone half: it is written as U+FFFD, never as ill-formed
// UTF-8, and never pairs with a character that stands for a byte.
TEST(Utf8Text, WritesALoneSurrogateAsTheReplacementCharacter)
{
    const struct {
        std::vector<char16_t> units;
        std::string bytes;
    } cases[] = {
        {{0xDE00, 'x'}, "\xEF\xBF\xBDx"},
        {{'x', 0xD83D}, "x\xEF\xBF\xBD"},
        {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {{0xDB7F, 0xDB80, 0xDBFF, 0xDC00}, "\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xB0\x80"},
        {{0xEF80, 0xDE00, 0xD83D, 0xEFFF}, "\x80\xEF\xBF\xBD\xEF\xBF\xBD\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesFromText(textOfUnits(c.units), utf8Encoding()), c.bytes) << testing::PrintToString(c.bytes);
}

TEST(CodePageText, DecodesWithQtsCodecAndKeepsUndefinedBytes)
{
    const struct {
        const char* codec;
        unsigned char byte;
        char16_t unit;
    } cases[] = {
        {"windows-1251", 0xE0, 0x430},  {"windows-1251", 0xFF, 0x44F}, {"windows-1251", 0x88, 0x20AC},
        {"windows-1251", 0xA0, 0xA0},   {"windows-1251", 0x98, 0xEF98}, {"windows-1250", 0x8A, 0x160},
        {"windows-1252", 0x80, 0x20AC}, {"windows-1252", 0x81, 0xEF81}, {"windows-1252", 0x9D, 0xEF9D},
        {"windows-1253", 0xC1, 0x391},  {"windows-1253", 0xD2, 0xEFD2}, {"windows-1254", 0xF0, 0x11F},
        {"windows-1256", 0xC7, 0x627},  {"windows-1256", 0x81, 0x67E},  {"windows-1257", 0xE0, 0x105},
        {"windows-1257", 0xA1, 0xEFA1},
    };
    for (const auto& c : cases) {
        const std::optional<TextEncoding> encoding = codePageEncoding(c.codec);
        ASSERT_TRUE(encoding) << c.codec;
        const std::string bytes = {'a', static_cast<char>(c.byte), '\0', 'b'};
        const QString text = textFromBytes(bytes, *encoding);
        EXPECT_EQ(unitsOf(text), (std::vector<char16_t>{'a', c.unit})) << c.codec << ' ' << int(c.byte);
        // Written as UTF-8; a byte the code page leaves undefined as that byte.
        const std::string written = bytesFromText(text, *encoding);
        EXPECT_EQ(written, c.unit >= firstByteCharacter ? "a"s + static_cast<char>(c.byte)
                                                        : "a" + QString(QChar(c.unit)).toUtf8().toStdString());
    }
    EXPECT_FALSE(codePageEncoding("no-such-codec"));
    // A codec of more than one byte a character is no code page.
    EXPECT_FALSE(codePageEncoding("Shift_JIS"));
}

TEST(TextEncoding, LeavesTheByteModelAsItIs)
{
    const std::string bytes = "\xD0\xBC\xFF\x80";
    const QString text = textFromBytes(bytes, TextEncoding());
    EXPECT_EQ(unitsOf(text), (std::vector<char16_t>{0xD0, 0xBC, 0xFF, 0x80}));
    EXPECT_EQ(bytesFromText(text, TextEncoding()), bytes);
}

// Holds texts to `length` characters while it lives.
struct LoweredTextLimit {
    explicit LoweredTextLimit(std::int64_t length) { setMaxTextLength(length); }
    ~LoweredTextLimit() { setMaxTextLength(mostTextLength); }
    LoweredTextLimit(const LoweredTextLimit&) = delete;
    LoweredTextLimit& operator=(const LoweredTextLimit&) = delete;
};

void expectHeldUpToTheLimit()
{
    QString text;
    text.resize(static_cast<TextIndex>(maxTextLength - 1));
    const char byte = 'a';
    appendTextFromBytes(text, &byte, 1);
    EXPECT_EQ(text.size(), maxTextLength);
    EXPECT_THROW(appendTextFromBytes(text, &byte, 1), TextTooLong);
    EXPECT_EQ(text.size(), maxTextLength);
}

// In the Unicode mode the limit counts UTF-16 units: near it, bytes of characters of two or three
// bytes still fit.
void expectHeldUpToTheLimitInUnits()
{
    QString text;
    text.resize(static_cast<TextIndex>(maxTextLength - 2));
    const std::string bytes = "\xD0\xB0\xE2\x82\xAC";
    appendTextFromBytes(text, bytes.data(), bytes.size(), utf8Encoding());
    EXPECT_EQ(text.size(), maxTextLength);
    EXPECT_EQ(text.at(text.size() - 1), QChar(0x20AC));
    text.chop(1);
    const std::string pair = "\xF0\x9F\x98\x80";
    EXPECT_THROW(appendTextFromBytes(text, pair.data(), pair.size(), utf8Encoding()), TextTooLong);
    EXPECT_EQ(text.size(), maxTextLength - 1);
}

TEST(Text, HoldsUpToALoweredLimitAndRefusesMore)
{
    const LoweredTextLimit limit(100);
    expectHeldUpToTheLimit();
    expectHeldUpToTheLimitInUnits();
}

#if QT_VERSION_MAJOR < 6
// The limit is what a QString really holds: a text of that length can be made.
TEST(TextStress, HoldsUpToItsLimitAndRefusesMore)
{
    expectHeldUpToTheLimit();
}

TEST(TextStress, HoldsUpToItsLimitInUnitsInTheUnicodeMode)
{
    expectHeldUpToTheLimitInUnits();
}
#else
// Qt 6 counts characters in 64 bits: a text holds more than an int can count, its limit lies
// beyond any memory.
TEST(TextStress, HoldsMoreThanAnIntCounts)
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
