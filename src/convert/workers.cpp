#include "convert/workers.h"

#include "convert/entrylines.h"
#include "convert/mergelines.h"
#include "convert/source.h"
#include "convert/threads.h"
#include "rules/patternlimits.h"
#include "rules/rulefile.h"
#include "rules/rulesets.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each worker holds at most this many batches at a time, one it converts and one waiting.
constexpr std::size_t batchesPerWorker = 2;

// The chunks of output (of about outputChunk bytes) that a batch may hold before its worker
// waits for the writing thread to take them, so that a batch's output, even a huge card's,
// passes through a few chunks at a time.
constexpr std::size_t chunksPerBatch = 4;

// A batch of whole cards on its way through a worker, and the entry lines it makes on their way
// back, in chunks, to the thread that writes the batches' output in the order read.
struct Job {
    CardBatch cards;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<OutputChunk> chunks;
    // Chunks written, whose room the worker takes again.
    std::vector<OutputChunk> spare;
    bool finished = false;
    // Set when the writing thread takes no more of the batch's output, on a failure before it.
    bool abandoned = false;
    std::exception_ptr failure;
    // The entry lines the batch made.
    std::int64_t entryLines = 0;
};

// Thrown on a worker to stop converting a batch whose output is no longer taken.
struct Abandoned {};

// Hands a chunk of a batch's output to the writing thread, first waiting for room.
void passChunk(Job& job, OutputChunk& chunk)
{
    {
        std::unique_lock<std::mutex> lock(job.mutex);
        job.changed.wait(lock, [&job] { return job.chunks.size() < chunksPerBatch || job.abandoned; });
        if (job.abandoned)
            throw Abandoned();
        job.chunks.push_back(std::move(chunk));
        chunk = OutputChunk();
        if (!job.spare.empty()) {
            std::swap(chunk, job.spare.back());
            job.spare.pop_back();
        }
    }
    job.changed.notify_all();
}

void finishJob(Job& job, std::exception_ptr failure)
{
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.finished = true;
        job.failure = std::move(failure);
    }
    job.changed.notify_all();
}

// Converts a batch's cards and passes their entry lines back as they are made; on a failure,
// the entry lines finished before it first.
void convertJob(Job& job, const EntryOptions& entries, RuleSets& rules, EntryScratch& scratch, EntryWriter& writer)
{
    writer.handOn = [&job](OutputChunk& chunk) { passChunk(job, chunk); };
    try {
        for (std::size_t i = 0; i < job.cards.cards.size(); ++i)
            job.entryLines += writeEntryLines(cardAt(job.cards, i), entries, rules, scratch, writer);
        handOnGathered(writer);
        finishJob(job, nullptr);
    } catch (const Abandoned&) {
        writer.gathered = OutputChunk();
        finishJob(job, nullptr);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        try {
            handOnGathered(writer);
        } catch (...) {
            writer.gathered = OutputChunk();
        }
        finishJob(job, std::move(failure));
    }
}

// One thread converting batches with rule sets of its own, in the order handed to it.
struct Worker {
    const Json::Value* document = nullptr;
    EntryOptions entries;
    // Whether the entry lines are marked for merging.
    bool marksLines = false;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job*> todo;
    bool closed = false;
    Thread thread;
};

// The next batch for `worker`, or none once it is closed.
Job* nextJob(Worker& worker)
{
    std::unique_lock<std::mutex> lock(worker.mutex);
    worker.ready.wait(lock, [&worker] { return worker.closed || !worker.todo.empty(); });
    if (worker.closed)
        return nullptr;
    Job* job = worker.todo.front();
    worker.todo.pop_front();
    return job;
}

void runWorker(Worker& worker)
{
    try {
        // Prepared here, so that the expressions' working memory comes from this thread's own
        // heap arena instead of one that every worker would have to lock on each search.
        RuleSets rules = prepareRuleSets(*worker.document);
        EntryScratch scratch;
        EntryWriter writer;
        writer.marksLines = worker.marksLines;
        while (Job* job = nextJob(worker))
            convertJob(*job, worker.entries, rules, scratch, writer);
    } catch (...) {
        // Preparing failed, as when memory runs out: each batch handed to this worker fails so.
        const std::exception_ptr failure = std::current_exception();
        while (Job* job = nextJob(worker))
            finishJob(*job, failure);
    }
}

// The workers and the batches out with them, oldest first. However the writing thread leaves,
// also by an exception, the batches out are abandoned and the workers stopped and joined.
struct Pipeline {
    std::vector<std::unique_ptr<Worker>> workers;
    std::deque<std::unique_ptr<Job>> out;
    std::vector<std::unique_ptr<Job>> idle;
    std::size_t sent = 0;

    Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline()
    {
        for (const std::unique_ptr<Job>& job : out) {
            {
                std::lock_guard<std::mutex> lock(job->mutex);
                job->abandoned = true;
            }
            job->changed.notify_all();
        }
        for (const std::unique_ptr<Worker>& worker : workers) {
            {
                std::lock_guard<std::mutex> lock(worker->mutex);
                worker->closed = true;
            }
            worker->ready.notify_all();
        }
        for (const std::unique_ptr<Worker>& worker : workers)
            joinThread(worker->thread);
    }
};

// Starts up to `count` workers, each on a thread with the stack that rules need. A worker that
// started belongs to the pipeline at once, which joins it however this ends.
void startWorkers(Pipeline& pipeline, const Json::Value& rules, unsigned count)
{
    pipeline.workers.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->document = &rules;
        worker->entries = entryOptions(rules);
        worker->marksLines = mergesHeadwords(rules);
        worker->thread.run = [w = worker.get()] { runWorker(*w); };
        if (!startThread(worker->thread, ruleThreadStackSize))
            break;
        pipeline.workers.push_back(std::move(worker));
    }
}

std::unique_ptr<Job> idleJob(Pipeline& pipeline)
{
    if (pipeline.idle.empty())
        return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(pipeline.idle.back());
    pipeline.idle.pop_back();
    job->chunks.clear();
    job->finished = false;
    job->abandoned = false;
    job->failure = nullptr;
    job->entryLines = 0;
    return job;
}

void send(Pipeline& pipeline, std::unique_ptr<Job> job)
{
    Worker& worker = *pipeline.workers[pipeline.sent % pipeline.workers.size()];
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.todo.push_back(job.get());
    }
    pipeline.out.push_back(std::move(job));
    worker.ready.notify_one();
    ++pipeline.sent;
}

// Writes what the oldest batch out has made so far, waiting for it when `wait` is set, until it
// is finished or the output has failed; then counts its entry lines, rethrows its failure, or
// takes it back. True when it is finished.
bool writeOldest(Pipeline& pipeline, LineMerger& merger, std::ostream& output, std::int64_t& entryLines, bool wait)
{
    Job& job = *pipeline.out.front();
    bool finished = false;
    do {
        std::deque<OutputChunk> chunks;
        {
            std::unique_lock<std::mutex> lock(job.mutex);
            if (wait)
                job.changed.wait(lock, [&job] { return job.finished || !job.chunks.empty(); });
            chunks.swap(job.chunks);
            finished = job.finished;
        }
        job.changed.notify_all();
        for (OutputChunk& chunk : chunks)
            writeChunk(merger, chunk, output);
        std::lock_guard<std::mutex> lock(job.mutex);
        for (OutputChunk& chunk : chunks) {
            if (job.spare.size() < chunksPerBatch)
                job.spare.push_back(std::move(chunk));
        }
    } while (wait && !finished && output);
    if (!finished)
        return false;
    if (job.failure)
        std::rethrow_exception(job.failure);
    entryLines += job.entryLines;
    pipeline.idle.push_back(std::move(pipeline.out.front()));
    pipeline.out.pop_front();
    return true;
}

} // namespace

// Reads batches on this thread, hands them to the workers in turn and writes their entry lines
// in the order read. Batches go round the workers, and no more than batchesPerWorker times the
// workers are out at once; the output of each passes through at most chunksPerBatch chunks.
// Memory holds, for each batch out, its cards (about options.batchBytes of source, or one card)
// and a few chunks of output.
std::optional<std::int64_t> convertOnWorkers(std::istream& input, std::ostream& output,
                                             const Json::Value& rules, const ConvertOptions& options,
                                             SourceForm form)
{
    Pipeline pipeline;
    startWorkers(pipeline, rules, options.workers);
    if (pipeline.workers.empty())
        return std::nullopt;
    const bool cards = readsDslCards(rules);
    SourceReader reader(*input.rdbuf(), cards, startSourceEncoding(form, readsUnicode(rules), cards),
                        options.includes);
    LineMerger merger = lineMerger(rules);
    std::int64_t entryLines = 0;
    std::exception_ptr readFailure;
    try {
        while (output) {
            std::unique_ptr<Job> job = idleJob(pipeline);
            try {
                if (!readCards(reader, job->cards, options.batchBytes))
                    break;
            } catch (...) {
                // Met after the batches out, whose entry lines go out first.
                readFailure = std::current_exception();
                break;
            }
            while (!pipeline.out.empty() && writeOldest(pipeline, merger, output, entryLines, false)) {
            }
            while (output && pipeline.out.size() >= batchesPerWorker * pipeline.workers.size())
                writeOldest(pipeline, merger, output, entryLines, true);
            send(pipeline, std::move(job));
        }
        while (!pipeline.out.empty() && output)
            writeOldest(pipeline, merger, output, entryLines, true);
    } catch (...) {
        // A batch that failed: the entry lines finished before it.
        endMerging(merger, output);
        throw;
    }
    endMerging(merger, output);
    if (readFailure)
        std::rethrow_exception(readFailure);
    return merger.merges ? merger.written : entryLines;
}
