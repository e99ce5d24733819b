#pragma once

#include "convert/convert.h"

#include <json/value.h>

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

// Converts as convertEntries does, reading and writing on this thread while up to
// `options.workers` threads make the entry lines of batches of whole cards; the output is the
// bytes that one thread writes, and on a failure every entry line finished before it has been
// written. The reading thread decides the source's encoding and hands it on with each batch.
// Nothing, with the input unread, when not one worker thread can be started.
std::optional<std::int64_t> convertOnWorkers(std::istream& input, std::ostream& output,
                                             const Json::Value& rules, const ConvertOptions& options,
                                             SourceForm form);
