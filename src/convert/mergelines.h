#pragma once

#include "convert/entrywriter.h"

#include <json/value.h>

#include <cstdint>
#include <ostream>
#include <string>

// Merging the entry lines of one headword ("merge_headwords"): each run of entry lines next to
// each other in the output whose headwords are written as the same bytes becomes one line, the
// headword, two spaces and the translations in order, each after the first preceded by the
// separator, and each but the last without its final line end. The entry lines pass through in
// the order written, from one thread or from workers alike, so the merged lines never depend on
// how the source was cut into batches; memory holds one run at a time.
struct LineMerger {
    bool merges = false;
    // The separator as written, every LF as CR LF, and its length as text.
    std::string separator;
    std::int64_t separatorLength = 0;
    // The most a merged translation holds, as text, which is the most any entry holds.
    std::int64_t limit = maxTextLength;
    // The run held: its bytes, of which the first headwordSize are its headword with the two
    // spaces, the length of its translation as text, and the line that names its entry.
    std::string run;
    std::size_t headwordSize = 0;
    std::int64_t length = 0;
    std::int64_t line = 0;
    bool holds = false;
    // Set once a run has grown too long: nothing is written after the lines before it.
    bool failed = false;
    // The lines written.
    std::int64_t written = 0;
};

// The merger that the rule file `document` asks for; one that merges nothing without
// "merge_headwords".
LineMerger lineMerger(const Json::Value& document);

// Writes the entry lines of `chunk`, whose lines a merger that merges has marked, to `output`
// and leaves the chunk empty; the last run is held until a line of another headword or the end.
// A merged translation that would pass `limit` throws a std::runtime_error that names the entry
// of the run's first line, and nothing is written after it.
void writeChunk(LineMerger& merger, OutputChunk& chunk, std::ostream& output);

// Writes the run held: at the end, and when the conversion fails, since it holds entry lines
// finished before the failure.
void endMerging(LineMerger& merger, std::ostream& output);
