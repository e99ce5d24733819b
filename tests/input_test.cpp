/*
 * Checks what a source becomes between its file descriptor and the line loop: first the UTF-16
 * decoder alone, then the input buffer with format recognition in front of it. Decoder cases are
 * fed in chunks cut at every offset, and the text has to come out the same each time. Format cases
 * and damaged gzip sources go through a file and through a pipe by way of readRecognized, which
 * recognises the format, drains the buffer and then asks whether a read failed. The cases are
 * tables of raw bytes, so a new one needs no new test body.
 */
#include "run/input.h"
#include "run/utf16.h"
#include "support.h"

#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::string_literals;

// U+1F600 needs a surrogate pair; Cyrillic and "ä" two UTF-8 bytes, "€" three.
const std::string mixedText = "#NAME \"x\"\r\nd\xC3\xA4r\r\n\t\xD0\x94\xD0\xB0 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n";
// U+FFFD in UTF-8, expected in place of a lone surrogate and of an odd last byte.
const std::string replacement = "\xEF\xBF\xBD";

// Runs of ASCII of every length from 0 to 40, each followed by a unit that the ASCII blocks must
// not take: U+0080, U+0100 and U+4100 (one of whose bytes is ASCII or NUL), U+FF21, U+1F600, a
// unit whose bytes are both ASCII (U+4141), and U+07FF and U+0800, the last of two UTF-8 bytes
// and the first of three, so that each lands at every place of a block.
const std::string runsOfAscii = [] {
    // The run length modulo eight picks the stop: run 9 is nine "j" and then U+0100, and that stop
    // comes back after 17, 25 and 33 letters.
    const char* const stops[] = {"\xC2\x80", "\xC4\x80", "\xE4\x84\x80", "\xEF\xBC\xA1", "\xF0\x9F\x98\x80", "\xE4\x85\x81",
                                 "\xDF\xBF", "\xE0\xA0\x80"};
    std::string text;
    for (std::size_t run = 0; run <= 40; ++run)
        text += std::string(run, static_cast<char>('a' + run % 26)) + stops[run % std::size(stops)];
    // The tail has no stop behind it, so the decoder also has to deliver a long stretch of ASCII
    // that only the end of the input closes.
    return text + std::string(70, 'z');
}();

struct Utf16Case {
    const char* name;
    // Tells the byte order, which the bytes themselves don't: a mark inside them is expected back
    // as text.
    const char* codec;
    std::string bytes;
    std::string utf8;
};

// GoogleTest finds this overload by the argument's type. Without it a failure would show the
// struct's raw bytes, and the test's own name holds only the index of the case.
void PrintTo(const Utf16Case& c, std::ostream* os)
{
    *os << c.name;
}

class Utf16 : public testing::TestWithParam<Utf16Case> {};

// The cuts are offsets into the whole input, not lengths. They must ascend and stay within it, or
// "cut - from" wraps around. Cuts {1, 3} over 5 bytes give chunks of 1, 2 and 2 bytes.
std::string decodeInChunks(const char* codec, const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    // One decoding serves all the chunks, since half a unit or the first half of a surrogate pair
    // has to be remembered from one call to the next.
    Utf16Decoding decoding = startUtf16Decoding(codec);
    std::string utf8;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        appendUtf8FromUtf16(decoding, bytes.data() + from, cut - from, utf8);
        from = cut;
    }
    // The rest after the last cut: the whole input if there are no cuts, nothing if the last one
    // is at the end.
    appendUtf8FromUtf16(decoding, bytes.data() + from, bytes.size() - from, utf8);
    // Only now is it settled that nothing follows, so a high surrogate or single byte still
    // waiting becomes a replacement: "a\0b" ends as "a" and one replacement.
    finishUtf16Decoding(decoding, utf8);
    return utf8;
}

TEST_P(Utf16, DecodesTheSameWhereverTheChunksEnd)
{
    const Utf16Case& c = GetParam();
    EXPECT_EQ(decodeInChunks(c.codec, c.bytes, {}), c.utf8);
    // Offsets 0 and the full size are included; they make an empty first or last chunk, which must
    // change nothing.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut)
        EXPECT_EQ(decodeInChunks(c.codec, c.bytes, {cut}), c.utf8) << "cut at " << cut;
    std::vector<std::size_t> everyByte;
    // Chunks of one byte split each unit and spread a surrogate pair over four calls. An empty
    // input gets no cuts.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
        everyByte.push_back(cut);
    EXPECT_EQ(decodeInChunks(c.codec, c.bytes, everyByte), c.utf8);
}

// Literals holding NULs need the s suffix, or the string would stop at the first one. A literal is
// split where the next letter, such as "a", would be read as one more hex digit of the escape. A
// worked case: of the units D83D D83D DE00 the first has no low surrogate behind it and gives a
// replacement, the other two give U+1F600 (10000 + 3D * 400 + 200 in hex).
INSTANTIATE_TEST_SUITE_P(Input, Utf16, testing::Values(
    Utf16Case{"LittleEndian", "UTF-16LE", utf16Bytes(mixedText), mixedText},
    Utf16Case{"BigEndian", "UTF-16BE", utf16Bytes(mixedText, true), mixedText},
    Utf16Case{"Empty", "UTF-16LE", "", ""},
    // A mark is consumed before decoding starts; one that follows is text.
    Utf16Case{"MarkAfterTheMarkIsKept", "UTF-16LE", "\xFF\xFE" "a\0"s, "\xEF\xBB\xBF" "a"},
    Utf16Case{"LoneHighSurrogate", "UTF-16LE", "a\0\x3D\xD8" "b\0"s, "a" + replacement + "b"},
    Utf16Case{"LoneLowSurrogate", "UTF-16BE", "\0a\xDE\x00\0b"s, "a" + replacement + "b"},
    Utf16Case{"ReversedPair", "UTF-16LE", "\x00\xDE\x3D\xD8"s, replacement + replacement},
    Utf16Case{"HighSurrogateAtTheEnd", "UTF-16LE", "a\0\x3D\xD8"s, "a" + replacement},
    Utf16Case{"TwoHighSurrogatesThenALow", "UTF-16LE", "\x3D\xD8\x3D\xD8\x00\xDE"s, replacement + "\xF0\x9F\x98\x80"},
    Utf16Case{"HighSurrogateThenALetterOfTwoBytes", "UTF-16LE", "\x3D\xD8\x14\x04"s, replacement + "\xD0\x94"},
    Utf16Case{"OddFinalByte", "UTF-16LE", "a\0b"s, "a" + replacement},
    Utf16Case{"OddFinalByteAfterAHighSurrogate", "UTF-16BE", "\xD8\x3D\xDE"s, replacement + replacement},
    Utf16Case{"NulCharacter", "UTF-16LE", "\0\0a\0"s, "\0a"s},
    Utf16Case{"OnlyAscii", "UTF-16LE", utf16Bytes(std::string(100, 'x')), std::string(100, 'x')},
    Utf16Case{"RunsOfAsciiLittleEndian", "UTF-16LE", utf16Bytes(runsOfAscii), runsOfAscii},
    Utf16Case{"RunsOfAsciiBigEndian", "UTF-16BE", utf16Bytes(runsOfAscii, true), runsOfAscii},
    Utf16Case{"LoneSurrogateAfterABlockOfAscii", "UTF-16LE", utf16Bytes(std::string(16, 'a')) + "\x00\xDC"s + utf16Bytes(std::string(16, 'b')),
              std::string(16, 'a') + replacement + std::string(16, 'b')},
    Utf16Case{"HighSurrogateBeforeABlockOfAscii", "UTF-16BE", "\xD8\x3D"s + utf16Bytes(std::string(40, 'a'), true),
              replacement + std::string(40, 'a')}));

// What the input delivers to the line loop once its format is recognised, and whether a read
// failed.
struct Delivered {
    std::string bytes;
    // Kept beside the bytes because a stream buffer shows its reader the same end whether the
    // input is over or a read failed.
    bool readFailed;
    SourceForm form;
};

Delivered readRecognized(int fd)
{
    InputBuffer buffer(fd);
    // Has to come before anything is read through the stream: a mark is stepped over here, and
    // what follows is delivered decompressed and decoded.
    const SourceForm form = recognizeInputFormat(buffer);
    std::istream input(&buffer);
    // Stream buffer iterators skip no white space, so line ends, tabs and NULs are compared as
    // delivered.
    std::string bytes(std::istreambuf_iterator<char>(input), {});
    // The failure is asked for after the drain, since damage may show only at the end of a source,
    // as with a gzip length that is missing.
    return Delivered{std::move(bytes), buffer.readFailed(), form};
}

// A second thread writes because a pipe holds a limited amount: writing a large source whole
// before reading any of it would block for good.
Delivered readRecognizedFromPipe(const std::string& source)
{
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    // In pieces of odd sizes, so that reads end inside members, characters and marks.
    std::thread writer([&] {
        // A source of 10000 bytes goes out as 4099, 4099 and 1802. An empty one writes nothing,
        // and closing the pipe alone gives the reader its end.
        for (std::size_t from = 0; from < source.size(); from += 4099) {
            const std::size_t size = std::min<std::size_t>(4099, source.size() - from);
            EXPECT_EQ(::write(ends[1], source.data() + from, size), static_cast<ssize_t>(size));
        }
        ::close(ends[1]);
    });
    Delivered delivered = readRecognized(ends[0]);
    // The writer refers to the source and to the pipe's ends in this frame, so it has to finish
    // before the function returns.
    writer.join();
    return delivered;
}

// The source is what the file holds, compressed or encoded; delivered is the same text
// decompressed, in UTF-8 and without its mark. Where no format is recognised the two are equal.
struct FormatCase {
    const char* name;
    std::string source;
    std::string delivered;
    // Whether a UTF-8 byte-order mark was stepped over or UTF-16 decoded.
    SourceForm form = SourceForm::plain;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputFormat : public testing::TestWithParam<FormatCase> {};

// Gzip sources are written as "in.dsl" too, so the contents alone have to show the format.
TEST_P(InputFormat, IsRecognizedInFiles)
{
    const TempDir dir;
    writeFile(dir / "in.dsl", GetParam().source);
    const Delivered delivered = readRecognized(openInputFile((dir / "in.dsl").string()));
    EXPECT_EQ(delivered.bytes, GetParam().delivered);
    EXPECT_FALSE(delivered.readFailed);
    EXPECT_EQ(delivered.form, GetParam().form);
}

// A pipe can't be rewound, so bytes looked at to find the format have to be kept and delivered
// when they turn out to be text.
TEST_P(InputFormat, IsRecognizedInPipes)
{
    const Delivered delivered = readRecognizedFromPipe(GetParam().source);
    EXPECT_EQ(delivered.bytes, GetParam().delivered);
    EXPECT_FALSE(delivered.readFailed);
    EXPECT_EQ(delivered.form, GetParam().form);
}

const std::string utf8Mark = "\xEF\xBB\xBF";
// Sources that open with a headword line: of ASCII, of Latin-1 ("där") with CR LF, of 127
// characters and LF (the head's 256 bytes in UTF-16), of Cyrillic.
const std::string headwordFirst = "hello\n\t\xD0\xBF\xD1\x80\xD0\xB8\n\xF0\x9F\x98\x80\n\tx\n";
const std::string latin1First = "d\xC3\xA4r\r\n\t\xD0\x94\xD0\xB0 \xE2\x82\xAC\r\n";
// 126 letters, a tab and LF are 128 units, or 256 bytes. One more letter in front moves the LF to
// bytes 256 and 257, beyond the head, and that source is expected back undecoded.
const std::string longestFirst = std::string(126, 'a') + "\t\n\tb\n";
// The first letter is U+043C, whose high byte is 04 and not zero.
const std::string cyrillicFirst = "\xD0\xBC\xD0\xB8\xD1\x80\n\tpeace\n";

// Gzip is undone before marks and UTF-16 are looked for, so the formats combine. Near misses stay
// bytes: in "a\0b\0c\0\n\tx\n" the fourth pair is 0A 09, which is U+090A in little-endian order
// and no line end. In the UTF-16 source of three members, the pieces join to the units 0023, D83D
// and DE00, that is "#" and U+1F600.
INSTANTIATE_TEST_SUITE_P(Input, InputFormat, testing::Values(
    FormatCase{"Utf8", mixedText, mixedText},
    FormatCase{"Utf8WithMark", utf8Mark + mixedText, mixedText, SourceForm::utf8ByteOrderMark},
    FormatCase{"Utf8WithNulAndFfFeInside", "a\n\0#\xFF\xFE\xFE\xFF\x1F\x8B\n"s, "a\n\0#\xFF\xFE\xFE\xFF\x1F\x8B\n"s},
    FormatCase{"Utf16LittleEndianWithMark", "\xFF\xFE" + utf16Bytes(mixedText), mixedText, SourceForm::utf16},
    FormatCase{"Utf16LittleEndianWithoutMark", utf16Bytes(mixedText), mixedText, SourceForm::utf16},
    FormatCase{"Utf16BigEndianWithMark", "\xFE\xFF" + utf16Bytes(mixedText, true), mixedText, SourceForm::utf16},
    FormatCase{"Utf16BigEndianWithoutMark", utf16Bytes(mixedText, true), mixedText, SourceForm::utf16},
    FormatCase{"Utf16MarkOnly", "\xFF\xFE", "", SourceForm::utf16},
    // Without a mark or a directive, a first line of characters up to U+00FF shows UTF-16.
    FormatCase{"Utf16LittleEndianWithoutMarkOrDirective", utf16Bytes(headwordFirst), headwordFirst, SourceForm::utf16},
    FormatCase{"Utf16BigEndianWithoutMarkOrDirective", utf16Bytes(headwordFirst, true), headwordFirst,
               SourceForm::utf16},
    FormatCase{"Utf16WithoutMarkFirstLineLatin1CrLf", utf16Bytes(latin1First), latin1First, SourceForm::utf16},
    FormatCase{"Utf16WithoutMarkShortest", "a\0\n\0"s, "a\n", SourceForm::utf16},
    FormatCase{"Utf16BigEndianWithoutMarkShortest", "\0a\0\n"s, "a\n", SourceForm::utf16},
    FormatCase{"Utf16WithoutMarkFirstLineACr", "\r\0\n\0"s, "\r\n", SourceForm::utf16},
    FormatCase{"Utf16WithoutMarkFirstLineFillsTheHead", utf16Bytes(longestFirst), longestFirst, SourceForm::utf16},
    FormatCase{"GzipOfUtf16BigEndianWithoutMark", gzipBytes(utf16Bytes(headwordFirst, true)), headwordFirst,
               SourceForm::utf16},
    // Anything else is read byte for byte: what no UTF-16 text opens with, and what UTF-8 holds.
    FormatCase{"Utf16WithoutMarkFirstLineBeyondTheHead", utf16Bytes("a" + longestFirst),
               utf16Bytes("a" + longestFirst)},
    FormatCase{"Utf16WithoutMarkFirstLineAboveU00FF", utf16Bytes(cyrillicFirst), utf16Bytes(cyrillicFirst)},
    FormatCase{"Utf16WithoutMarkEmptyFirstLine", "\n\0a\0\n\0"s, "\n\0a\0\n\0"s},
    FormatCase{"Utf16WithoutMarkOrLineEnd", "a\0b\0"s, "a\0b\0"s},
    FormatCase{"Utf16WithoutMarkCutInTheLineEnd", "a\0\n"s, "a\0\n"s},
    FormatCase{"NulAfterEveryByteOfALine", "a\0b\0c\0\n\tx\n"s, "a\0b\0c\0\n\tx\n"s},
    FormatCase{"NulsInsideLines", "hello\0world\n\tx\0y\0\n\0"s, "hello\0world\n\tx\0y\0\n\0"s},
    FormatCase{"ControlCharactersBesideNuls", "\x01\0\x02\0\n\0"s, "\x01\0\x02\0\n\0"s},
    FormatCase{"NulCharacterBesideNul", "\0\0\n\0"s, "\0\0\n\0"s},
    FormatCase{"OneNul", "\0"s, "\0"s},
    FormatCase{"OneByte", "a", "a"},
    FormatCase{"Empty", "", ""},
    FormatCase{"Gzip", gzipBytes(mixedText), mixedText},
    FormatCase{"GzipWithUtf8Mark", gzipBytes(utf8Mark + mixedText), mixedText, SourceForm::utf8ByteOrderMark},
    FormatCase{"GzipOfNothing", gzipBytes(""), ""},
    FormatCase{"GzipOfUtf16", gzipBytes("\xFF\xFE" + utf16Bytes(mixedText)), mixedText, SourceForm::utf16},
    FormatCase{"GzipMembers", gzipBytes("#a\n") + gzipBytes("") + gzipBytes("b\n\tc\n"), "#a\nb\n\tc\n"},
    // Zero bytes after the last member pad the file to a block size, as some tools write them.
    FormatCase{"GzipPaddedWithZeros", gzipBytes("#a\n") + gzipBytes("b\n") + std::string(600000, '\0'), "#a\nb\n"},
    FormatCase{"GzipPaddedWithOneZero", gzipBytes("b\n") + std::string(1, '\0'), "b\n"},
    // The members of a UTF-16 source may end anywhere, also inside a character.
    FormatCase{"GzipMembersOfUtf16", gzipBytes("\xFF\xFE#") + gzipBytes("\0\x3D"s) + gzipBytes("\xD8\x00\xDE"s),
               "#\xF0\x9F\x98\x80", SourceForm::utf16}));

TEST(InputBuffer, DeliversLargeCompressedUtf16Whole)
{
    std::string text = "#NAME \"large\"\r\n";
    // The run of 0 to 6 "x" shifts the characters from line to line, so that reads and buffers end
    // at differing places within them.
    for (int i = 0; text.size() < 3000000; ++i)
        text += "w" + std::to_string(i) + "\r\n\t\xD0\x94\xF0\x9F\x98\x80 " + std::string(i % 7, 'x') + "\r\n";
    // Only the first member opens with the mark. It holds for the second as well, because the
    // members make one stream.
    const std::string source = gzipBytes("\xFF\xFE" + utf16Bytes(text.substr(0, 1000000))) +
                               gzipBytes(utf16Bytes(text.substr(1000000)));
    const Delivered delivered = readRecognizedFromPipe(source);
    // EXPECT_EQ would print both strings, some three million bytes each, when they differ.
    EXPECT_TRUE(delivered.bytes == text) << "delivered " << delivered.bytes.size() << " of " << text.size() << " bytes";
    EXPECT_FALSE(delivered.readFailed);
}

struct DamageCase {
    const char* name;
    std::string source;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedGzip : public testing::TestWithParam<DamageCase> {};

// Only the failure is required; what was delivered before it is left open.
TEST_P(DamagedGzip, FailsTheRead)
{
    const TempDir dir;
    writeFile(dir / "in.dsl.gz", GetParam().source);
    const Delivered delivered = readRecognized(openInputFile((dir / "in.dsl.gz").string()));
    EXPECT_TRUE(delivered.readFailed);
    EXPECT_TRUE(readRecognizedFromPipe(GetParam().source).readFailed);
}

std::string corrupted(std::string bytes)
{
    // The XOR flips four bits, so the byte is sure to change. The string must not be empty.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    return bytes;
}

// Losing more than the size would wrap the subtraction, and substr would return the bytes uncut.
std::string cutShort(const std::string& bytes, std::size_t lost)
{
    return bytes.substr(0, bytes.size() - lost);
}

// Computed at program start from mixedText, so it has to stay below that definition.
const std::string compressed = gzipBytes(mixedText + mixedText + mixedText);

// A gzip member closes with a checksum and a length of four bytes each, so losing 4 bytes leaves
// the text and checksum complete and must still fail. Zeros pass only as padding up to the end:
// with anything else behind them, even a whole member, they are damage.
INSTANTIATE_TEST_SUITE_P(Input, DamagedGzip, testing::Values(
    DamageCase{"Corrupt", corrupted(compressed)},
    DamageCase{"WithoutItsLength", cutShort(compressed, 4)},
    DamageCase{"CutInTheMiddle", cutShort(compressed, compressed.size() / 2)},
    DamageCase{"OnlyTheMagic", "\x1F\x8B"},
    DamageCase{"SecondMemberCutShort", compressed + cutShort(compressed, 1)},
    DamageCase{"TrailingGarbage", compressed + "garbage"},
    DamageCase{"TrailingZerosThenGarbage", compressed + std::string(512, '\0') + "x" + std::string(512, '\0')},
    DamageCase{"TrailingZerosThenAMember", compressed + std::string(512, '\0') + compressed},
    DamageCase{"TrailingGarbageAfterALoneZero", compressed + std::string(1, '\0') + "\x1F"},
    DamageCase{"TrailingMagicOnly", compressed + "\x1F\x8B"}));

} // namespace
