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
#include <new>
#include <optional>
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
    // The bytes of its output written so far, counted by the writing thread.
    std::size_t written = 0;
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

// The rule sets that the first worker prepares and applies, whose rules the other workers share,
// so that the rules are read and compiled once whatever the number of workers. They belong to the
// pipeline, so that they outlast every worker.
struct FirstRuleSets {
    std::mutex mutex;
    std::condition_variable ready;
    bool tried = false;
    std::exception_ptr failure;
    std::optional<RuleSets> sets;
};

// One thread converting batches, in the order handed to it, with rule sets of its own that share
// the rules of the first worker's.
struct Worker {
    const Json::Value* document = nullptr;
    FirstRuleSets* first = nullptr;
    bool prepares = false;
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

// Prepares the first worker's rule sets and lets the others know, whether it could or not.
RuleSets& prepareFirst(FirstRuleSets& first, const Json::Value& document)
{
    std::exception_ptr failure;
    try {
        first.sets.emplace(prepareRuleSets(document));
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(first.mutex);
        first.tried = true;
        first.failure = failure;
    }
    first.ready.notify_all();
    if (failure)
        std::rethrow_exception(failure);
    return *first.sets;
}

// Rule sets that share the rules of the first worker's, once it has prepared them; the first
// worker only reads those rules from then on, and never what this thread reads of them.
RuleSets shareFirst(FirstRuleSets& first)
{
    {
        std::unique_lock<std::mutex> lock(first.mutex);
        first.ready.wait(lock, [&first] { return first.tried; });
        if (first.failure)
            std::rethrow_exception(first.failure);
    }
    return shareRuleSets(*first.sets);
}

void runWorker(Worker& worker)
{
    try {
        // A worker's own QRegExp objects are made on its thread, so that their working memory
        // comes from this thread's heap arena instead of one that every worker would have to lock
        // on each search.
        std::optional<RuleSets> shared;
        RuleSets& rules =
            worker.prepares ? prepareFirst(*worker.first, *worker.document) : shared.emplace(shareFirst(*worker.first));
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
    FirstRuleSets rules;
    std::vector<std::unique_ptr<Worker>> workers;
    std::deque<std::unique_ptr<Job>> out;
    std::vector<std::unique_ptr<Job>> idle;
    std::size_t sent = 0;

    Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    ~Pipeline() { stop(); }

    // Abandons the batches out and stops and joins the workers; the batches keep their cards.
    void stop()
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
        workers.clear();
    }
};

// Starts up to `count` workers, each on a thread with the stack that rules need. A worker that
// started belongs to the pipeline at once, which joins it however this ends.
void startWorkers(Pipeline& pipeline, const Json::Value& rules, const EntryOptions& entries, unsigned count)
{
    pipeline.workers.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->document = &rules;
        worker->first = &pipeline.rules;
        worker->prepares = i == 0;
        worker->entries = entries;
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
    job->written = 0;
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

// Thrown on the writing thread where a batch failed for want of memory on its worker.
struct OutOfMemoryOnWorker {};

bool isOutOfMemory(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The bytes of `chunk` that writeChunk writes or merges: where the lines are marked, those of
// the whole entry lines, without the start of one that a failure cut short.
std::size_t writtenBytes(const LineMerger& merger, const OutputChunk& chunk)
{
    if (!merger.merges)
        return chunk.bytes.size();
    return chunk.lines.empty() ? 0 : chunk.lines.back().end;
}

// Writes what the oldest batch out has made so far, waiting for it when `wait` is set, until it
// is finished or the output has failed; then counts its entry lines, rethrows its failure
// (OutOfMemoryOnWorker for want of memory), or takes it back. True when it is finished.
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
        for (OutputChunk& chunk : chunks) {
            job.written += writtenBytes(merger, chunk);
            writeChunk(merger, chunk, output);
        }
        std::lock_guard<std::mutex> lock(job.mutex);
        for (OutputChunk& chunk : chunks) {
            if (job.spare.size() < chunksPerBatch)
                job.spare.push_back(std::move(chunk));
        }
    } while (wait && !finished && output);
    if (!finished)
        return false;
    if (job.failure && isOutOfMemory(job.failure))
        throw OutOfMemoryOnWorker();
    if (job.failure)
        std::rethrow_exception(job.failure);
    entryLines += job.entryLines;
    pipeline.idle.push_back(std::move(pipeline.out.front()));
    pipeline.out.pop_front();
    return true;
}

// Stops the workers and leaves the batches read and not yet written, oldest first, to be converted
// on one thread: those out, then `unsent`, if any.
void leaveToOneThread(Pipeline& pipeline, std::unique_ptr<Job> unsent, std::int64_t entryLines, LeftByWorkers& left)
{
    pipeline.stop();
    left.entryLines = entryLines;
    left.written = pipeline.out.empty() ? 0 : pipeline.out.front()->written;
    if (unsent)
        pipeline.out.push_back(std::move(unsent));
    for (const std::unique_ptr<Job>& job : pipeline.out)
        left.batches.push_back(std::move(job->cards));
    pipeline.out.clear();
}

} // namespace

// Reads batches on this thread, hands them to the workers in turn and writes their entry lines
// in the order read. Batches go round the workers, and no more than batchesPerWorker times the
// workers are out at once; the output of each passes through at most chunksPerBatch chunks.
// Memory holds, for each batch out, its cards (about options.batchBytes of source and line
// records, or one card) and a few chunks of output, and the rules once for all workers.
std::optional<std::int64_t> convertOnWorkers(SourceReader& reader, std::ostream& output, const Json::Value& rules,
                                             const EntryOptions& entries, const ConvertOptions& options,
                                             LeftByWorkers& left)
{
    Pipeline pipeline;
    startWorkers(pipeline, rules, entries, options.workers);
    if (pipeline.workers.empty())
        return std::nullopt;
    LineMerger merger = lineMerger(rules);
    std::int64_t entryLines = 0;
    std::exception_ptr readFailure;
    std::unique_ptr<Job> unsent;
    try {
        while (output) {
            unsent = idleJob(pipeline);
            try {
                if (!readCards(reader, unsent->cards, options.batchBytes))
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
            send(pipeline, std::move(unsent));
        }
        unsent.reset();
        while (!pipeline.out.empty() && output)
            writeOldest(pipeline, merger, output, entryLines, true);
    } catch (const OutOfMemoryOnWorker&) {
        // The reader keeps a failure it met, and throws it again once these batches are written.
        // The run that the merger holds goes on with the lines made again.
        leaveToOneThread(pipeline, std::move(unsent), entryLines, left);
        left.merger = std::move(merger);
        return std::nullopt;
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
