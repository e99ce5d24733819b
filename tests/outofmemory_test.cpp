// A worker thread that can't get memory leaves the conversion to one thread, which writes the
// same bytes. The allocations of this test program fail where a test asks for it: once, on a thread
// other than the test's own, after a number of allocations as large let through.

#include "convert/convert.h"
#include "rules/rulefile.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> failOnce{false};
std::atomic<std::size_t> failingSize{0};
std::atomic<int> passingFirst{0};
std::thread::id testThread;

} // namespace

void* operator new(std::size_t size)
{
    if (failOnce.load(std::memory_order_relaxed) && size >= failingSize.load() &&
        std::this_thread::get_id() != testThread && passingFirst.fetch_sub(1) <= 0 && failOnce.exchange(false))
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// Nothrow allocations (a stable sort's buffer) come from malloc too: AddressSanitizer would
// otherwise make them with its own allocator and see them freed by the free() below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

// Cards of three headwords each, which merged headwords join.
std::string cards()
{
    std::string source;
    for (int i = 0; i < 30000; ++i)
        source += "word " + std::to_string(i / 3) + "\n\t[m1][b]bold " + std::to_string(i) + "[/b] [i]text[/i][/m]\n";
    return source;
}

struct Failure {
    std::size_t size;
    int passing;
};

// The first allocation of a worker fails, which is where it prepares the rules; or the first of
// 16 KB or more, which is where it gathers its batch's output; or a later one of 128 KB or more,
// once the oldest batch out has handed on some of its output, which one thread makes again
// without what was written.
// With headwords merged and without: a test each, so that each stays within seconds under the
// sanitizers.
class OutOfMemory : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(MergedOrNot, OutOfMemory, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Merged" : "AsTheyCome"; });

TEST_P(OutOfMemory, AWorkerWithoutMemoryLeavesTheRestToOneThread)
{
    Json::Value rules = loadRuleFile(TARVOLEX_SOURCE_DIR "/examples/tarvolex.cfg");
    const std::string source = cards();
    const bool merges = GetParam();
    rules["merge_headwords"] = merges;
    std::istringstream oneInput(source);
    std::ostringstream expected;
    const std::int64_t entryLines = convertEntries(oneInput, expected, rules, {1, 1 << 16});
    for (const Failure failure : {Failure{0, 0}, Failure{1 << 14, 0}, Failure{1 << 14, 8}, Failure{1 << 14, 14}}) {
        for (const ConvertOptions& options : {ConvertOptions{2, 1 << 20}, ConvertOptions{4, 1 << 18}}) {
            const std::string where = std::to_string(merges) + ", " + std::to_string(failure.size) + ", " +
                                      std::to_string(failure.passing) + ", " + std::to_string(options.workers);
            testThread = std::this_thread::get_id();
            failingSize = failure.size;
            passingFirst = failure.passing;
            failOnce = true;
            std::istringstream input(source);
            std::ostringstream output;
            EXPECT_EQ(convertEntries(input, output, rules, options), entryLines) << where;
            EXPECT_FALSE(failOnce.exchange(false)) << "no allocation failed, " << where;
            EXPECT_TRUE(output.str() == expected.str()) << where;
        }
    }
}

} // namespace
