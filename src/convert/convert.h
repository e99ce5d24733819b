#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

struct ConvertOptions {
    // Threads that apply the rules while the calling thread reads and writes; fewer than two
    // convert on one thread.
    unsigned workers;
    // The source bytes that make a batch of whole entries or cards, the work a worker takes at a
    // time; one thread takes no more than 64 KB at a time.
    std::size_t batchBytes;
};

// One worker for each processor the process may use, up to eight, and batches of about a
// megabyte.
ConvertOptions defaultConvertOptions();

// Converts DSL source lines from `input` into entry lines on `output` with the rule sets of
// `rules`, and returns the number of entry lines written. An entry line is the headword, two
// spaces and the entry's translation lines joined, ended by CR LF. Lines starting with "#" are
// directives and skipped, as are empty lines; lines starting with TAB are translation lines;
// every other line is a headword, which gives one entry line. With "dsl_cards" true in `rules`,
// the source is read as DSL cards instead: comments "{{...}}" are removed first, across lines;
// headword lines in a row share the body lines after them, a body line may be indented by
// spaces as well, "~" in it stands for the headword of each entry line and "^~" for it with its
// first letter's case changed, and a body line "@ headword" opens a sub-entry, which gives an
// entry line of its own; with "dsl_variants" true as well, a headword line with optional parts
// "(...)" gives an entry line for each variant. Reading stops early once `output` has failed.
// The output is the same for any options, also when the conversion fails: every entry line
// finished before the failure has been written.
//
// Rules run on threads with the stack that their deepest expression needs, where the system lets
// one start; where none can, on the calling thread, whose stack limit is raised as far as it
// goes. A text that would pass maxTextLength, and a stack too small for the rules where no thread
// can start, end the conversion with a std::runtime_error that says which.
std::int64_t convertEntries(std::istream& input, std::ostream& output, const Json::Value& rules,
                            const ConvertOptions& options = defaultConvertOptions());
