#include "convert/workers.h"

#include "convert/entries.h"
#include "rules/rulefile.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>

namespace {

// A run of whole entries or cards: its input lines, each ended by LF, and the entry lines they
// make. Every batch but the first begins with the headword line that starts an entry or a card,
// so batches convert independently.
struct Batch {
    // Skipped lines are kept as empty lines, so that lines keep their numbers for messages.
    std::string lines;
    std::int64_t firstLine = 1;
    // The source's encoding as the reading thread had decided it when it sent the batch: decided
    // for every batch that holds a line of text with a byte above 127.
    TextEncoding encoding;
    EntryWriter written;
    std::int64_t headwords = 0;
    std::exception_ptr failure;
};

void convertBatch(Batch& batch, RuleSets& rules)
{
    try {
        rules.source = batch.encoding;
        PendingEntry entry;
        entry.lineNumber = batch.firstLine - 1;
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

// Each worker holds at most this many batches at a time (see convertOnWorkers), so that its
// queues have room enough without ever allocating.
constexpr std::size_t batchesPerWorker = 2;

// Batches travel to a worker and back through two of these. A worker that fails outside any
// batch leaves its failure in the queue it hands batches back through.
struct BatchQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::array<std::unique_ptr<Batch>, batchesPerWorker> held;
    std::size_t first = 0;
    std::size_t count = 0;
    bool closed = false;
    std::exception_ptr failure;
};

void push(BatchQueue& queue, std::unique_ptr<Batch> batch)
{
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.count == queue.held.size())
            throw std::logic_error("a worker was handed more batches than it holds");
        queue.held[(queue.first + queue.count) % queue.held.size()] = std::move(batch);
        ++queue.count;
    }
    queue.ready.notify_one();
}

// The next batch, or none once the queue is closed and empty. Rethrows the failure left in it
// once the batches before the failure have been taken.
std::unique_ptr<Batch> pop(BatchQueue& queue)
{
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.ready.wait(lock, [&queue] { return queue.closed || queue.count != 0; });
    if (queue.count == 0) {
        if (queue.failure)
            std::rethrow_exception(queue.failure);
        return nullptr;
    }
    std::unique_ptr<Batch> batch = std::move(queue.held[queue.first]);
    queue.first = (queue.first + 1) % queue.held.size();
    --queue.count;
    return batch;
}

void close(BatchQueue& queue, std::exception_ptr failure = nullptr)
{
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.closed = true;
        queue.failure = std::move(failure);
    }
    queue.ready.notify_all();
}

// One thread rewriting batches with rule sets of its own: a QRegExp can't be shared between
// threads.
struct Worker {
    const Json::Value* document = nullptr;
    BatchQueue todo;
    BatchQueue done;
    pthread_t thread{};
};

void runWorker(Worker& worker)
{
    try {
        // Prepared here, so that the expressions' working memory comes from this thread's own
        // heap arena instead of one that every worker would have to lock on each search.
        RuleSets rules = prepareRuleSets(*worker.document);
        while (std::unique_ptr<Batch> batch = pop(worker.todo)) {
            convertBatch(*batch, rules);
            push(worker.done, std::move(batch));
        }
    } catch (...) {
        // No exception may leave the thread: the reading thread meets it in the queue instead.
        close(worker.done, std::current_exception());
    }
}

// Starts `worker` on a thread with a stack deep enough for any rule; false when the system
// can't start one more thread.
bool startWorker(Worker& worker)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const auto run = [](void* w) -> void* {
        runWorker(*static_cast<Worker*>(w));
        return nullptr;
    };
    const bool started = pthread_attr_setstacksize(&attributes, ruleThreadStackSize) == 0 &&
                         pthread_create(&worker.thread, &attributes, run, &worker) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// Starts as many workers as it can, up to `count`, and stops and joins them however the reading
// thread leaves, also by an exception.
struct WorkerPool {
    std::vector<std::unique_ptr<Worker>> workers;

    WorkerPool(const Json::Value& rules, unsigned count)
    {
        workers.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            auto worker = std::make_unique<Worker>();
            worker->document = &rules;
            if (!startWorker(*worker))
                break;
            workers.push_back(std::move(worker));
        }
    }
    ~WorkerPool()
    {
        for (const std::unique_ptr<Worker>& worker : workers)
            close(worker->todo);
        for (const std::unique_ptr<Worker>& worker : workers)
            pthread_join(worker->thread, nullptr);
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
};

} // namespace

// Reads batches on this thread, hands them to the workers in turn and writes their entry lines
// back in the same order. Batches go round the workers and come back in the order sent, and no
// more than batchesPerWorker times the workers are out at once, so each worker holds at most
// batchesPerWorker of them and memory stays bounded.
std::optional<std::int64_t> convertOnWorkers(std::istream& input, std::ostream& output,
                                             const Json::Value& rules, const ConvertOptions& options,
                                             SourceForm form)
{
    WorkerPool pool(rules, options.workers);
    const std::size_t workers = pool.workers.size();
    if (workers == 0)
        return std::nullopt;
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
    const bool cards = readsDslCards(rules);
    SourceEncoding source = startSourceEncoding(form, readsUnicode(rules), cards);
    const auto sendOne = [&](std::unique_ptr<Batch> batch) {
        batch->encoding = source.encoding;
        if (sent - received == batchesPerWorker * workers)
            receiveOne();
        push(pool.workers[sent % workers]->todo, std::move(batch));
        ++sent;
    };

    auto batch = std::make_unique<Batch>();
    // Translation lines before the first headword belong to the first entry.
    bool batchHasHeadword = false;
    // Headword lines in a row are one card, so a batch of cards ends only before a headword
    // that follows body lines.
    bool cardHasBody = false;
    std::int64_t lineNumber = 0;
    std::string line;
    while (output && std::getline(input, line)) {
        ++lineNumber;
        if (!source.decided)
            takeSourceLine(source, line.data(), line.size());
        std::size_t size = line.size();
        const LineClass lineClass = classifyLine(line.data(), size, cards);
        if (lineClass == LineClass::skipped) {
            batch->lines.push_back('\n');
            continue;
        }
        if (lineClass == LineClass::headword) {
            if ((cards ? cardHasBody : batchHasHeadword) && batch->lines.size() >= options.batchSize) {
                sendOne(std::move(batch));
                batch = std::make_unique<Batch>();
                batch->firstLine = lineNumber;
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

