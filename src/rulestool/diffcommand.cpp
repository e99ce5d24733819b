#include "convert/convert.h"
#include "rulestool/commands.h"
#include "rulestool/display.h"
#include "rulestool/findings.h"
#include "rulestool/sourcefile.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <streambuf>
#include <thread>

namespace {

// The most bytes a conversion may have written ahead of the comparison, in chunks.
constexpr std::size_t chunkBytes = std::size_t(1) << 16;
constexpr std::size_t queuedChunks = 16;

// The most entry lines of each side that may wait, differing, for the two sides to agree again;
// past it they are shown as they are.
constexpr std::size_t maxPendingLines = 256;

// The entry lines that one conversion writes, handed from its thread to the comparing one in
// chunks, at most queuedChunks of them waiting.
struct ChunkQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> chunks;
    bool ended = false;
    // Set by the comparing thread when it stops early: the conversion's output then fails, which
    // ends it.
    bool abandoned = false;
    std::exception_ptr failure;

    // False once abandoned.
    bool push(std::string chunk)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return abandoned || chunks.size() < queuedChunks; });
        if (abandoned)
            return false;
        chunks.push_back(std::move(chunk));
        changed.notify_all();
        return true;
    }

    void end(std::exception_ptr thrown)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        failure = std::move(thrown);
        changed.notify_all();
    }

    void abandon()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        abandoned = true;
        changed.notify_all();
    }

    // False at the end; rethrows the conversion's failure there.
    bool pop(std::string& chunk)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return ended || !chunks.empty(); });
        if (chunks.empty()) {
            if (failure)
                std::rethrow_exception(failure);
            return false;
        }
        chunk = std::move(chunks.front());
        chunks.pop_front();
        changed.notify_all();
        return true;
    }
};

// What the conversion writes, gathered into chunks for the queue.
class QueueBuffer : public std::streambuf {
public:
    explicit QueueBuffer(ChunkQueue& queue) : queue_(queue) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        chunk_.append(bytes, static_cast<std::size_t>(count));
        if (chunk_.size() >= chunkBytes && sync() != 0)
            return 0;
        return count;
    }

    int sync() override
    {
        if (chunk_.empty())
            return 0;
        const bool taken = queue_.push(std::move(chunk_));
        chunk_ = std::string();
        return taken ? 0 : -1;
    }

private:
    ChunkQueue& queue_;
    std::string chunk_;
};

// One of the two conversions, on a thread of its own (with its own workers).
struct Conversion {
    ChunkQueue queue;
    std::thread thread;
    std::string chunk;
    std::size_t next = 0;
    std::int64_t lines = 0;

    void start(const Json::Value& document, const std::string& sourcePath)
    {
        thread = std::thread([this, &document, sourcePath] {
            std::exception_ptr failure;
            try {
                SourceFile source(sourcePath);
                QueueBuffer buffer(queue);
                std::ostream output(&buffer);
                ConvertOptions options = defaultConvertOptions();
                options.includes = source.includes;
                options.abbreviations = source.abbreviations;
                convertEntries(source.stream, output, document, options, source.form);
                output.flush();
                checkSourceRead(source);
            } catch (...) {
                failure = std::current_exception();
            }
            queue.end(failure);
        });
    }

    // The next entry line without its line end; false at the end.
    bool nextLine(std::string& line)
    {
        line.clear();
        for (;;) {
            if (next == chunk.size()) {
                next = 0;
                if (!queue.pop(chunk)) {
                    chunk.clear();
                    if (line.empty())
                        return false;
                    break;
                }
            }
            const std::size_t end = chunk.find('\n', next);
            if (end == std::string::npos) {
                line.append(chunk, next, std::string::npos);
                next = chunk.size();
                continue;
            }
            line.append(chunk, next, end - next);
            next = end + 1;
            break;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++lines;
        return true;
    }

    void stop()
    {
        queue.abandon();
        if (thread.joinable())
            thread.join();
    }
};

// The number with a comma between each group of three digits: "65,348".
std::string withCommas(std::int64_t number)
{
    std::string digits = std::to_string(number);
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, ',');
    return digits;
}

// The headword of an entry line: its text up to the two spaces that follow it.
std::string headwordOf(const std::string& line)
{
    return line.substr(0, line.find("  "));
}

// Compares the two sides' entry lines as they come; a run of lines that differ waits until a line
// of one side equals a waiting line of the other, and is then shown as a hunk of a unified diff
// without context lines.
struct Comparison {
    const std::string& pathA;
    const std::string& pathB;
    const std::string& sourcePath;
    const ReportOptions& options;
    std::ostream& out;
    std::vector<std::string> pendingA;
    std::vector<std::string> pendingB;
    // The entry lines of each side before the waiting ones.
    std::int64_t doneA = 0;
    std::int64_t doneB = 0;
    std::int64_t differing = 0;

    static std::string range(std::int64_t before, std::size_t count)
    {
        // An empty range names the line before it, as diff does.
        const std::int64_t start = count == 0 ? before : before + 1;
        return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
    }

    // Shows the first `countA` and `countB` waiting lines as a hunk and drops them.
    void showHunk(std::size_t countA, std::size_t countB)
    {
        if (countA == 0 && countB == 0)
            return;
        const std::string headword = headwordOf(countA != 0 ? pendingA[0] : pendingB[0]);
        if (options.json) {
            Finding finding;
            finding.line = doneA + 1;
            finding.column = 1;
            finding.severity = Severity::note;
            finding.code = "entry-lines-differ";
            finding.message = "entry line " + std::to_string(doneA + 1) + " (" + headword + ") differs";
            Json::Value object = findingObject({sourcePath, finding});
            object["headword"] = headword;
            object["removed"] = Json::Value(Json::arrayValue);
            object["added"] = Json::Value(Json::arrayValue);
            for (std::size_t i = 0; i < countA; ++i)
                object["removed"].append(pendingA[i]);
            for (std::size_t i = 0; i < countB; ++i)
                object["added"].append(pendingB[i]);
            writeJsonLine(out, object);
        } else {
            if (differing == 0)
                out << "--- " << pathA << "\n+++ " << pathB << '\n';
            out << "@@ -" << range(doneA, countA) << " +" << range(doneB, countB) << " @@ " << displayed(headword)
                << '\n';
            for (std::size_t i = 0; i < countA; ++i)
                out << '-' << displayed(pendingA[i]) << '\n';
            for (std::size_t i = 0; i < countB; ++i)
                out << '+' << displayed(pendingB[i]) << '\n';
        }
        differing += static_cast<std::int64_t>(std::max(countA, countB));
        doneA += static_cast<std::int64_t>(countA);
        doneB += static_cast<std::int64_t>(countB);
        pendingA.erase(pendingA.begin(), pendingA.begin() + static_cast<std::ptrdiff_t>(countA));
        pendingB.erase(pendingB.begin(), pendingB.begin() + static_cast<std::ptrdiff_t>(countB));
    }

    // The lines before the waiting lines `a` and `b`, which are equal, differ; the two are the
    // same line.
    void agreeAt(std::size_t a, std::size_t b)
    {
        showHunk(a, b);
        pendingA.erase(pendingA.begin());
        pendingB.erase(pendingB.begin());
        ++doneA;
        ++doneB;
    }

    // A new line of one side, compared with the waiting lines of the other.
    void take(std::string line, std::vector<std::string>& mine, const std::vector<std::string>& theirs, bool sideA)
    {
        mine.push_back(std::move(line));
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            if (theirs[i] == mine.back()) {
                if (sideA)
                    agreeAt(mine.size() - 1, i);
                else
                    agreeAt(i, mine.size() - 1);
                return;
            }
        }
    }

    void run(Conversion& a, Conversion& b)
    {
        std::string lineA;
        std::string lineB;
        for (;;) {
            const bool haveA = a.nextLine(lineA);
            const bool haveB = b.nextLine(lineB);
            if (!haveA && !haveB)
                break;
            if (haveA && haveB && pendingA.empty() && pendingB.empty() && lineA == lineB) {
                ++doneA;
                ++doneB;
                continue;
            }
            if (haveA)
                take(std::move(lineA), pendingA, pendingB, true);
            if (haveB)
                take(std::move(lineB), pendingB, pendingA, false);
            if (pendingA.size() > maxPendingLines || pendingB.size() > maxPendingLines)
                showHunk(pendingA.size(), pendingB.size());
            lineA = std::string();
            lineB = std::string();
        }
        showHunk(pendingA.size(), pendingB.size());
    }
};

} // namespace

bool diffCommand(const LoadedRuleFile& rules, const LoadedRuleFile& otherRules, const std::string& sourcePath,
                 const ReportOptions& options, std::ostream& out)
{
    Conversion a;
    Conversion b;
    Comparison comparison{rules.path, otherRules.path, sourcePath, options, out, {}, {}, 0, 0, 0};
    try {
        a.start(rules.document, sourcePath);
        b.start(otherRules.document, sourcePath);
        comparison.run(a, b);
    } catch (...) {
        a.stop();
        b.stop();
        throw;
    }
    a.stop();
    b.stop();
    if (!options.json)
        out << withCommas(comparison.differing) << " of " << withCommas(std::max(a.lines, b.lines))
            << " entry lines differ\n";
    return comparison.differing == 0;
}
