/*
 * Tests how a run starts and ends: the command line, the opening and buffered reading of the
 * source, and the summary line. For the input, openInputFile gives a descriptor, an InputBuffer
 * reads from it, skipByteOrderMark steps over a leading mark, and only then a stream takes the
 * rest. The mark cases run twice, through a file and through a pipe that is fed single bytes.
 */
#include "run/input.h"
#include "run/commandline.h"
#include "run/summary.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <istream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(ReadCommandLine, TakesTwoOrThreeArguments)
{
    const char* two[] = {"any-name", "in.dsl", "out.txt"};
    const CommandLine defaults = readCommandLine(3, two);
    EXPECT_EQ(defaults.inputPath, "in.dsl");
    EXPECT_EQ(defaults.outputPath, "out.txt");
    EXPECT_EQ(defaults.ruleFilePath, "tarvolex.cfg");

    const char* three[] = {"tarvolex", "in.dsl", "out.txt", ""};
    // An empty path counts as given and doesn't bring back the default.
    EXPECT_EQ(readCommandLine(4, three).ruleFilePath, "");

    // The count alone decides, with the program's name included: 3 and 4 pass, while 1, 2 and 5
    // must throw.
    const char* many[] = {"tarvolex", "a", "b", "c", "d"};
    for (int argc : {1, 2, 5}) {
        try {
            readCommandLine(argc, many);
            ADD_FAILURE() << argc << " arguments accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Wrong param count\nusage:\ntarvolex src.dsl(utf-8) dst.txt [config.cfg]");
        }
    }
}

TEST(SummaryLine, ShowsCountAndSecondsWithTwoDecimals)
{
    EXPECT_EQ(summaryLine(0, 0), "Done (processed 0 words, 0.00 sec)");
    // The second argument is in milliseconds and is rounded: 4 gives 0.00 and 123456789 gives
    // 123456.79.
    EXPECT_EQ(summaryLine(0, 4), "Done (processed 0 words, 0.00 sec)");
    EXPECT_EQ(summaryLine(12345, 1234), "Done (processed 12345 words, 1.23 sec)");
    EXPECT_EQ(summaryLine(1, 60000), "Done (processed 1 words, 60.00 sec)");
    EXPECT_EQ(summaryLine(3000000000, 123456789), "Done (processed 3000000000 words, 123456.79 sec)");
}

// Reads what the input buffer delivers after the byte-order mark has been stepped over.
std::string readAfterMark(int fd)
{
    InputBuffer buffer(fd);
    skipByteOrderMark(buffer);
    std::istream input(&buffer);
    return std::string(std::istreambuf_iterator<char>(input), {});
}

// The two strings differ only where all three bytes of the mark lead; then just that one mark is
// gone, even if another follows.
struct MarkCase {
    std::string bytes;
    std::string delivered;
};

class ByteOrderMark : public testing::TestWithParam<MarkCase> {};

TEST_P(ByteOrderMark, IsSteppedOverInFiles)
{
    const TempDir dir;
    writeFile(dir / "in.dsl", GetParam().bytes);
    EXPECT_EQ(readAfterMark(openInputFile((dir / "in.dsl").string())), GetParam().delivered);
}

TEST_P(ByteOrderMark, IsSteppedOverInPipesWithoutSeeking)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // One byte at a time, so that the look-ahead has to wait for the bytes it needs.
    std::thread writer([&] {
        // Closing the write end after the loop is what ends the input; without it the reader would
        // go on waiting.
        for (char byte : GetParam().bytes) {
            EXPECT_EQ(::write(ends[1], &byte, 1), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(ends[1]);
    });
    // Reads while the thread writes. This check must not return early on a failure, since
    // destroying a thread that hasn't been joined ends the process.
    EXPECT_EQ(readAfterMark(ends[0]), GetParam().delivered);
    writer.join();
}

INSTANTIATE_TEST_SUITE_P(Input, ByteOrderMark, testing::Values(
    MarkCase{"\xEF\xBB\xBFword\n", "word\n"},
    MarkCase{"\xEF\xBB\xBF", ""},
    MarkCase{"\xEF\xBBxyz", "\xEF\xBBxyz"},
    MarkCase{"\xEF\xBB", "\xEF\xBB"},
    MarkCase{"\xEF", "\xEF"},
    MarkCase{"a\n", "a\n"},
    MarkCase{"", ""},
    MarkCase{"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"}));

TEST(InputBuffer, DeliversLargeInputsWhole)
{
    const TempDir dir;
    std::string bytes;
    for (int i = 0; bytes.size() < 1000000; ++i)
        bytes += "line " + std::to_string(i) + "\r\n";
    writeFile(dir / "in.dsl", bytes);
    EXPECT_EQ(readAfterMark(openInputFile((dir / "in.dsl").string())), bytes);
}

TEST(InputBuffer, ReportsAReadErrorAsTheEndAndRemembersIt)
{
    // Reading this process's memory from address 0 fails with EIO.
    InputBuffer buffer(openInputFile("/proc/self/mem"));
    std::istream input(&buffer);
    // To the stream a failed read looks like an empty file; readFailed tells them apart, and
    // checkInputRead turns the failure into an exception.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(input), {}), "");
    EXPECT_TRUE(buffer.readFailed());
    EXPECT_THROW(checkInputRead(buffer, "/proc/self/mem"), std::runtime_error);
}

TEST(OpenInputFile, RefusesMissingFilesAndDirectories)
{
    const TempDir dir;
    // POSIX lets a directory be opened for reading, so a successful open isn't enough to accept a
    // path.
    for (const std::string& path : {(dir / "missing").string(), dir.path().string(), std::string()}) {
        try {
            ::close(openInputFile(path));
            ADD_FAILURE() << "opened " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "can't read" + path);
        }
    }
}

} // namespace
