/*
 * Splits each entry line at the end of its headword and gathers neighbours with equal headword
 * bytes in the merger's single string, which goes to the output when another headword arrives. The
 * merger carries that string from one chunk to the next, so chunks must come in output order, with
 * endMerging after the last.
 */
#include "convert/mergelines.h"

#include "convert/toolong.h"
#include "rules/rulefile.h"

#include <cstring>

namespace {

void writeBytes(std::ostream& output, const char* bytes, std::size_t size)
{
    output.write(bytes, static_cast<std::streamsize>(size));
}

void writeRun(LineMerger& merger, std::ostream& output)
{
    writeBytes(output, merger.run.data(), merger.run.size());
    ++merger.written;
    merger.holds = false;
}

bool sameHeadword(const LineMerger& merger, const char* headword, std::size_t size)
{
    // The size is compared first, so memcmp stays within the run, which starts with headwordSize
    // bytes of headword.
    return merger.holds && merger.headwordSize == size && std::memcmp(merger.run.data(), headword, size) == 0;
}

// Takes an entry line: joined to the run when its headword is the run's, else the line that
// starts the next run, once the run before it is written.
void mergeLine(LineMerger& merger, const char* bytes, const EntryLineEnd& line, std::size_t begin,
               std::ostream& output)
{
    const char* headword = bytes + begin;
    const std::size_t headwordSize = line.headwordEnd - begin;
    const char* translation = bytes + line.headwordEnd;
    const std::size_t translationSize = line.end - line.headwordEnd;
    if (!sameHeadword(merger, headword, headwordSize)) {
        if (merger.holds)
            writeRun(merger, output);
        // The bytes are copied, so the run outlives its chunk, which writeChunk clears.
        merger.run.assign(headword, line.end - begin);
        merger.headwordSize = headwordSize;
        merger.length = line.translationLength;
        merger.line = line.line;
        merger.source = line.source;
        merger.holds = true;
        return;
    }
    // The translation's final LF, written as CR LF, goes before the separator.
    const bool lineEnd = merger.run.size() >= merger.headwordSize + 2 &&
                         merger.run.compare(merger.run.size() - 2, 2, "\r\n") == 0;
    // A line end is two bytes in the run but counts as one in the text: lengths 10 (with a final
    // line end) and 5 with a separator of 2 give 10 - 1 + 2 + 5 = 16.
    const std::int64_t length =
        merger.length - (lineEnd ? 1 : 0) + merger.separatorLength + line.translationLength;
    if (length > merger.limit) {
        merger.failed = true;
        // Dropping the run here keeps endMerging from writing it half merged.
        merger.holds = false;
        throw entryTooLong(TextTooLong(), merger.line, merger.source);
    }
    if (lineEnd)
        merger.run.resize(merger.run.size() - 2);
    merger.run += merger.separator;
    merger.run.append(translation, translationSize);
    merger.length = length;
}

} // namespace

LineMerger lineMerger(const Json::Value& document)
{
    LineMerger merger;
    merger.merges = mergesHeadwords(document);
    if (!merger.merges)
        return merger;
    const TextEncoding encoding = readsUnicode(document) ? utf8Encoding() : TextEncoding();
    // Decoded so that its length is counted as text, before CRs are added: a lone LF counts 1 but
    // is written as two bytes.
    const QString separator = textFromBytes(mergeSeparator(document), encoding);
    merger.separatorLength = separator.size();
    for (const char c : bytesFromText(separator, encoding)) {
        if (c == '\n')
            merger.separator += '\r';
        merger.separator += c;
    }
    return merger;
}

void writeChunk(LineMerger& merger, OutputChunk& chunk, std::ostream& output)
{
    if (!merger.merges) {
        writeBytes(output, chunk.bytes.data(), chunk.bytes.size());
    } else if (!merger.failed) {
        std::size_t begin = 0;
        for (const EntryLineEnd& line : chunk.lines) {
            mergeLine(merger, chunk.bytes.data(), line, begin, output);
            // Lines lie end to end in the chunk, so each begins where the last one ended.
            begin = line.end;
        }
    }
    chunk.bytes.clear();
    chunk.lines.clear();
}

void endMerging(LineMerger& merger, std::ostream& output)
{
    // A second call writes nothing, since writeRun lets go of the run.
    if (merger.holds && !merger.failed)
        writeRun(merger, output);
}
