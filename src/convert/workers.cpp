#include "convert/workers.h"

#include "convert/entries.h"
#include "rules/rulefile.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A run of whole entries or cards: its input lines, each ended by LF, and the entry lines they
// make. Every batch but the first begins with the headword line that starts an entry or a card,
// so batches convert independently.
struct Batch {
    std::string lines;
    EntryWriter written;
    std::int64_t headwords = 0;
    std::exception_ptr failure;
};

void convertBatch(Batch& batch, RuleSets& rules)
{
    try {
        PendingEntry entry;
        const char* begin = batch.lines.data();
        const char* const end = begin + batch.lines.size();
        while (begin != end) {
            const char* lf = static_cast<const char*>(
                std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
            takeLine(begin, static_cast<std::size_t>(lf - begin), entry, rules, batch.written);
            begin = lf + 1;
        }
        finishEntries(entry, rules, batch.written);
        batch.headwords = entry.headwords;
    } catch (...) {
        batch.failure = std::current_exception();
    }
}

// Batches travel to a worker and back through two of these.
struct BatchQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::unique_ptr<Batch>> batches;
    bool closed = false;
};

void push(BatchQueue& queue, std::unique_ptr<Batch> batch)
{
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.batches.push_back(std::move(batch));
    }
    queue.ready.notify_one();
}

// The next batch, or none once the queue is closed and empty.
std::unique_ptr<Batch> pop(BatchQueue& queue)
{
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.ready.wait(lock, [&queue] { return queue.closed || !queue.batches.empty(); });
    if (queue.batches.empty())
        return nullptr;
    std::unique_ptr<Batch> batch = std::move(queue.batches.front());
    queue.batches.pop_front();
    return batch;
}

void close(BatchQueue& queue)
{
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.closed = true;
    }
    queue.ready.notify_all();
}

// One thread rewriting batches with rule sets of its own: a QRegExp can't be shared between
// threads.
struct Worker {
    const Json::Value* document = nullptr;
    BatchQueue todo;
    BatchQueue done;
    std::thread thread;
};

void runWorker(Worker& worker)
{
    // Prepared here, so that the expressions' working memory comes from this thread's own
    // heap arena instead of one that every worker would have to lock on each search.
    RuleSets rules;
    std::exception_ptr failure;
    try {
        rules = prepareRuleSets(*worker.document);
    } catch (...) {
        failure = std::current_exception();
    }
    while (std::unique_ptr<Batch> batch = pop(worker.todo)) {
        if (failure)
            batch->failure = failure;
        else
            convertBatch(*batch, rules);
        push(worker.done, std::move(batch));
    }
}

// Stops and joins the workers however the reading thread leaves, also by an exception.
struct WorkerPool {
    std::vector<std::unique_ptr<Worker>> workers;

    WorkerPool(const Json::Value& rules, unsigned count)
    {
        try {
            for (unsigned i = 0; i < count; ++i) {
                auto worker = std::make_unique<Worker>();
                worker->document = &rules;
                worker->thread = std::thread(runWorker, std::ref(*worker));
                workers.push_back(std::move(worker));
            }
        } catch (...) {
            stop();
            throw;
        }
    }
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void stop()
    {
        for (const std::unique_ptr<Worker>& worker : workers)
            close(worker->todo);
        for (const std::unique_ptr<Worker>& worker : workers)
            worker->thread.join();
        workers.clear();
    }
};

} // namespace

// Reads batches on this thread, hands them to the workers in turn and writes their entry lines
// back in the same order. Each worker holds at most two batches, so memory stays bounded.
std::int64_t convertOnWorkers(std::istream& input, std::ostream& output, const Json::Value& rules,
                              const ConvertOptions& options)
{
    WorkerPool pool(rules, options.workers);
    const std::size_t workers = pool.workers.size();
    std::size_t sent = 0;
    std::size_t received = 0;
    std::int64_t headwords = 0;

    const auto receiveOne = [&] {
        std::unique_ptr<Batch> batch = pop(pool.workers[received % workers]->done);
        ++received;
        if (batch->failure)
            std::rethrow_exception(batch->failure);
        headwords += batch->headwords;
        output.write(batch->written.bytes.data(),
                     static_cast<std::streamsize>(batch->written.bytes.size()));
    };
    const auto sendOne = [&](std::unique_ptr<Batch> batch) {
        if (sent - received == 2 * workers)
            receiveOne();
        push(pool.workers[sent % workers]->todo, std::move(batch));
        ++sent;
    };

    auto batch = std::make_unique<Batch>();
    // Translation lines before the first headword belong to the first entry.
    bool batchHasHeadword = false;
    // Headword lines in a row are one card, so a batch of cards ends only before a headword
    // that follows body lines.
    const bool cards = readsDslCards(rules);
    bool cardHasBody = false;
    std::string line;
    while (output && std::getline(input, line)) {
        std::size_t size = line.size();
        const LineClass lineClass = classifyLine(line.data(), size, cards);
        if (lineClass == LineClass::skipped)
            continue;
        if (lineClass == LineClass::headword) {
            if ((cards ? cardHasBody : batchHasHeadword) && batch->lines.size() >= options.batchSize) {
                sendOne(std::move(batch));
                batch = std::make_unique<Batch>();
            }
            batchHasHeadword = true;
            cardHasBody = false;
        } else {
            cardHasBody = batchHasHeadword;
        }
        batch->lines.append(line);
        batch->lines.push_back('\n');
    }
    if (output)
        sendOne(std::move(batch));
    while (received != sent && output)
        receiveOne();
    return headwords;
}

