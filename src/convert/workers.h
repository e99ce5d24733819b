#pragma once

#include "convert/convert.h"
#include "convert/entrylines.h"
#include "convert/mergelines.h"
#include "convert/source.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>

// What the workers leave to be converted on one thread when one of them runs out of memory: the
// batches read and not yet written, oldest first, how many bytes of the first one's entry lines
// have been handed to the merger already, the entry lines written before it, and the merger,
// which may hold a run those bytes end.
struct LeftByWorkers {
    std::deque<CardBatch> batches;
    std::size_t written = 0;
    std::int64_t entryLines = 0;
    std::optional<LineMerger> merger;
};

// Converts as convertEntries does, reading from `reader` and writing on this thread while up to
// `options.workers` threads make the entry lines of batches of whole cards; the output is the
// bytes that one thread writes, and on a failure every entry line finished before it has been
// written. The reading thread decides the source's encoding and hands it on with each batch. The
// first worker prepares the rule sets, whose rules the others share. Nothing when not one worker
// thread can be started, with the input unread, or when a worker runs out of memory, preparing or
// converting: the workers are then stopped, and what they leave is in `left`.
std::optional<std::int64_t> convertOnWorkers(SourceReader& reader, std::ostream& output, const Json::Value& rules,
                                             const EntryOptions& entries, const ConvertOptions& options,
                                             LeftByWorkers& left);
