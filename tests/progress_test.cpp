/*
 * Checks the progress line shown while a source is read: its wording, when it is drawn and how it
 * is removed. The first tests pass byte counts and milliseconds as plain numbers and read a string
 * stream, so no clock is involved. The later ones run the built tool on 3000 compressed entries,
 * which a second thread feeds through a FIFO when the run has to outlast the one-second wait. The
 * raw output tells whether the line was drawn, and terminalScreen what is left of it.
 */
#include "run/progress.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ProgressText, ShowsPercentOrMegabytesAndTheRate)
{
    // 50,000,000 bytes in 2000 ms are 25.0 MB/s, a megabyte being a million bytes.
    EXPECT_EQ(progressText(50000000, 100000000, 2000), "Reading: 50%, 25.0 MB/s");
    // 99.9% is cut to 99, so 100% does not appear before the last byte.
    EXPECT_EQ(progressText(999, 1000, 1000), "Reading: 99%, 0.0 MB/s");
    EXPECT_EQ(progressText(1000, 1000, 1500), "Reading: 100%, 0.0 MB/s");
    // A file that grew while it was read.
    EXPECT_EQ(progressText(3000000, 1000000, 1000), "Reading: 100%, 3.0 MB/s");
    // With a total of 0 there is no percentage to give, so the megabytes read take its place.
    EXPECT_EQ(progressText(123456789, 0, 10000), "Reading: 123.5 MB, 12.3 MB/s");
    EXPECT_EQ(progressText(0, 0, 0), "Reading: 0.0 MB, 0.0 MB/s");
}

TEST(ProgressLine, IsNeverDrawnWhenDisabled)
{
    std::ostringstream out;
    {
        ProgressLine progress(out, false, 1000, 0);
        // The times run to 4950 ms, well past the wait, so the silence can only come from the
        // disabled flag.
        for (std::int64_t now = 0; now < 5000; now += 50)
            progress.update(static_cast<std::uint64_t>(now), now);
        progress.erase();
    }
    EXPECT_EQ(out.str(), "");
}

TEST(ProgressLine, WaitsASecondThenRedrawsAtMostTenTimesASecond)
{
    std::ostringstream out;
    ProgressLine progress(out, true, 0, 10000);
    progress.update(1000000, 10999);
    EXPECT_EQ(out.str(), "");
    progress.update(2000000, 11000);
    EXPECT_EQ(out.str(), "\rReading: 2.0 MB, 2.0 MB/s");
    progress.update(3000000, 11099);
    EXPECT_EQ(out.str(), "\rReading: 2.0 MB, 2.0 MB/s");
    // The line is due again 100 ms after it was last drawn; 22 MB in 1100 ms make 20.0 MB/s.
    progress.update(22000000, 11100);
    EXPECT_EQ(out.str(), "\rReading: 2.0 MB, 2.0 MB/s\rReading: 22.0 MB, 20.0 MB/s");
    out.str("");
    // A shorter line blanks what is left of the longer one.
    progress.update(22000000, 21000);
    // The new text has 26 characters and the old one 27, hence one blank.
    EXPECT_EQ(out.str(), "\rReading: 22.0 MB, 2.0 MB/s ");
    out.str("");
    progress.erase();
    EXPECT_EQ(out.str(), "\r" + std::string(27, ' ') + "\r");
    progress.erase();
    EXPECT_EQ(out.str(), "\r" + std::string(27, ' ') + "\r");
}

TEST(ProgressLine, LeavesTheTerminalAsItWasWhenErasedOrDestroyed)
{
    std::ostringstream out;
    out << "earlier line\n";
    {
        ProgressLine progress(out, true, 300000000, 0);
        progress.update(100000000, 1000);
        progress.update(300000000, 1500);
        progress.erase();
        out << "Done";
        // Nothing is drawn after the line has been erased.
        progress.update(300000000, 2000);
    }
    // Without these two checks the last one would also pass if nothing had been drawn.
    EXPECT_NE(out.str().find("Reading: 33%"), std::string::npos);
    EXPECT_NE(out.str().find("Reading: 100%"), std::string::npos);
    EXPECT_EQ(terminalScreen(out.str()), "earlier line\nDone");
}

// Writes `parts` into a FIFO once a reader has opened it, pausing between them.
void feedFifoSlowly(const fs::path& fifo, const std::vector<std::string>& parts, std::chrono::milliseconds pause)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Without a reader this open fails at once instead of blocking, so the thread gives up
        // after about 10 seconds and the join cannot hang on it. Blocking mode is restored below
        // so that a write waits for room in the pipe.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ::fcntl(fd, F_SETFL, 0);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(pause);
            EXPECT_EQ(::write(fd, parts[i].data(), parts[i].size()), static_cast<ssize_t>(parts[i].size()));
        }
        ::close(fd);
        return;
    }
    ADD_FAILURE() << "nobody opened " << fifo;
}

class ProgressOnTerminal : public testing::Test {
protected:
    ProgressOnTerminal()
    {
        writeFile(dir_ / "rules.cfg", "{}");
        for (int i = 0; i < 3000; ++i) {
            input_ += "word" + std::to_string(i) + "\n\t\xD0\x94" + std::to_string(i) + "\n";
            output_ += "word" + std::to_string(i) + "  \t\xD0\x94" + std::to_string(i) + "\r\n";
        }
        compressed_ = gzipBytes("\xFF\xFE" + utf16Bytes(input_));
        if (::mkfifo((dir_ / "in.fifo").c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
    }
    // The compressed source in three parts that arrive over a second and a half.
    std::vector<std::string> slowParts(const std::string& source) const
    {
        const std::size_t third = source.size() / 3;
        return {source.substr(0, third), source.substr(third, third), source.substr(2 * third)};
    }
    template <class Run>
    ToolRun runSlowly(const std::string& source, Run run) const
    {
        // Two pauses of 700 ms stretch the run to at least 1.4 seconds. The thread uses the source
        // by reference, so it is joined before this returns.
        std::thread writer([&] { feedFifoSlowly(dir_ / "in.fifo", slowParts(source), std::chrono::milliseconds(700)); });
        ToolRun result = run();
        writer.join();
        return result;
    }
    std::vector<std::string> args() const { return {"in.fifo", "out.txt", "rules.cfg"}; }

    TempDir dir_;
    std::string input_;
    std::string output_;
    std::string compressed_;
};

const std::regex summary("Done \\(processed 3000 words, [0-9]+\\.[0-9]{2} sec\\)");

TEST_F(ProgressOnTerminal, IsShownDuringALongRunAndErasedBeforeTheSummary)
{
    const ToolRun run = runSlowly(compressed_, [&] { return runToolOnTerminal(args(), dir_.path()); });
    EXPECT_NE(run.out.find("\rReading: "), std::string::npos) << run.out;
    EXPECT_TRUE(std::regex_match(terminalScreen(run.out), summary)) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir_ / "out.txt"), output_);
}

TEST_F(ProgressOnTerminal, IsErasedBeforeAFailureMessage)
{
    // The last byte belongs to the gzip trailer, so the failure comes at the end, after the line
    // has been drawn.
    const std::string truncated = compressed_.substr(0, compressed_.size() - 1);
    const ToolRun run = runSlowly(truncated, [&] { return runToolOnTerminal(args(), dir_.path()); });
    EXPECT_NE(run.out.find("\rReading: "), std::string::npos) << run.out;
    EXPECT_EQ(terminalScreen(run.out), "can't readin.fifo\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
}

TEST_F(ProgressOnTerminal, IsNotShownInAShortRun)
{
    writeFile(dir_ / "in.dsl", compressed_);
    const ToolRun run = runToolOnTerminal({"in.dsl", "out.txt", "rules.cfg"}, dir_.path());
    // The raw output is matched as a whole, so even a line drawn and erased again would fail.
    EXPECT_TRUE(std::regex_match(run.out, summary)) << run.out;
    EXPECT_EQ(run.status, 0);
}

TEST_F(ProgressOnTerminal, IsNotShownWhenStandardOutputIsAFile)
{
    // The feed is as slow as in the terminal tests, so a short run cannot be why the line is
    // absent.
    const ToolRun run = runSlowly(compressed_, [&] { return runTool(args(), dir_.path()); });
    EXPECT_TRUE(std::regex_match(run.out, summary)) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

} // namespace
