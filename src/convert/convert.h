#pragma once

#include "convert/abbreviations.h"
#include "convert/includes.h"
#include "convert/sourceencoding.h"
#include "rules/rulesets.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>

struct ConvertOptions {
    // Threads that apply the rules while the calling thread reads and writes; fewer than two
    // convert on one thread.
    unsigned workers;
    // The memory that a batch of whole entries or cards takes, the work a worker takes at a time:
    // its source bytes and the records of its lines; one thread takes no more than 64 KB at a
    // time.
    std::size_t batchBytes;
    // How the source's includes are found; without an opener each is "can't read".
    SourceIncludes includes = SourceIncludes();
    // How the source's abbreviation file is found, for "dsl_abbreviations"; without an opener the
    // source has none.
    AbbreviationOpener abbreviations = AbbreviationOpener();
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
// spaces as well, "~" in it stands for the card's first headword and "^~" for it with its
// first letter's case changed, and a body line "@ headword" opens a sub-entry, which gives an
// entry line of its own; with "dsl_variants" true as well, a headword line with optional parts
// "(...)" gives an entry line for each variant; a directive `#INCLUDE "path"` reads the file that
// `options.includes` opens for it there; with "merge_headwords" true, the entry lines of one
// headword next to each other are written as one, and counted so (mergelines.h); with
// "dsl_abbreviations" true, the file that `options.abbreviations` opens is read whole first, and
// the labels it explains get their titles (abbreviations.h). Once `output`
// has failed, reading stops and so does the making of entry lines, within a chunk of output even
// inside a huge card.
// The output is the same for any options, also when the conversion fails: every entry line
// finished before the failure has been written. With "unicode" true, texts hold characters and
// the source is read in the encoding that SourceEncoding decides, `form` telling what the input
// stage did with its head.
//
// Rules run on threads with the stack that their deepest expression needs, where the system lets
// one start; where none can, on the calling thread, whose stack limit is raised as far as it
// goes. Where a worker runs out of memory, one thread converts the rest to the same bytes. A
// text that would pass maxTextLength, and a stack too small for the rules where no thread can
// start, end the conversion with a std::runtime_error that says which.
std::int64_t convertEntries(std::istream& input, std::ostream& output, const Json::Value& rules,
                            const ConvertOptions& options = defaultConvertOptions(),
                            SourceForm form = SourceForm::plain);

// Runs `work`, which applies the rules of `document`, on a thread of its own with the stack that
// rules need; where none can start, on this thread, its stack raised for the document's most
// deeply nested expression (or a std::runtime_error saying that it can't be). Rethrows what
// `work` throws.
void runWithRuleStack(const Json::Value& document, const std::function<void()>& work);

// Runs `work`, which reads a rule file and works with its document, on a thread of its own whose
// stack holds the JSON reader and the document at the deepest nesting the reader allows, whatever
// the stack limit of the calling thread; where none can start, on this thread, its stack raised
// as far as it goes. Rethrows what `work` throws.
void runWithDocumentStack(const std::function<void()>& work);

// Converts as convertEntries does on one thread, but with rule sets that the caller has prepared
// from `document` (as rule sets watched by an observer) and the labels of `abbreviations`, if
// any; to be run on a thread where the rules' stack fits (runWithRuleStack).
std::int64_t convertWithRuleSets(std::istream& input, std::ostream& output, const Json::Value& document,
                                 RuleSets& rules, SourceForm form, const SourceIncludes& includes,
                                 const Abbreviations* abbreviations = nullptr);
