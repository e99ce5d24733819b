#pragma once

#include "convert/convert.h"

#include <json/value.h>

#include <cstdint>
#include <istream>
#include <ostream>

// Converts as convertEntries does, reading and writing on this thread while `options.workers`
// threads rewrite batches of whole entries; the output is the bytes that one thread writes.
std::int64_t convertOnWorkers(std::istream& input, std::ostream& output, const Json::Value& rules,
                              const ConvertOptions& options);
