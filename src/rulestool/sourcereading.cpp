/*
 * Reads a source to its end in chunks and feeds the same bytes to the encoding decision and to a
 * line-by-line UTF-8 check. Once both are finished, the result is put into words, and the rule
 * document's mode decides which warning goes with it. A reading carries at most one warning, about
 * the code page or about the first broken line. A source that fails partway throws instead of
 * giving a description.
 */
#include "rulestool/sourcereading.h"

#include "rules/rulefile.h"
#include "rulestool/sourcefile.h"

#include <vector>

namespace {

// The lines whose bytes are not well-formed UTF-8: how many, and the first.
struct BrokenLines {
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::int64_t line = 1;
    Utf8Check check;

    void endLine()
    {
        if (!check.wellFormed() && count++ == 0)
            first = line;
        check = Utf8Check();
        ++line;
    }
};

FileFinding sourceWarning(const std::string& path, std::int64_t line, const std::string& message,
                          const std::string& hint)
{
    Finding finding;
    finding.line = line;
    finding.column = 1;
    finding.severity = Severity::warning;
    finding.code = "source-encoding";
    finding.message = message;
    finding.hint = hint;
    return {path, finding};
}

std::string linesNotUtf8(const BrokenLines& broken)
{
    return (broken.count == 1 ? std::string("1 line holds") : std::to_string(broken.count) + " lines hold") +
           " bytes that are not UTF-8 (the first is line " + std::to_string(broken.first) + ")";
}

} // namespace

SourceReading readSourceEncoding(const Json::Value& document, const std::string& sourcePath)
{
    SourceFile source(sourcePath);
    // Decided as the Unicode mode decides, also for the byte model, to tell what the source is.
    SourceEncoding encoding = startSourceEncoding(source.form, true, readsDslCards(document));
    BrokenLines broken;
    std::vector<char> chunk(std::size_t(1) << 16);
    for (;;) {
        // The last chunk may come up short and put the stream in a failed state, yet its bytes
        // still count; so gcount ends the loop, not the stream's state.
        const std::streamsize got = source.stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size())).gcount();
        if (got <= 0)
            break;
        const char* bytes = chunk.data();
        const std::size_t size = static_cast<std::size_t>(got);
        takeSourceBytes(encoding, bytes, size);
        std::size_t start = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (bytes[i] != '\n')
                continue;
            checkUtf8(broken.check, bytes + start, i - start);
            broken.endLine();
            start = i + 1;
        }
        // The chunk's tail is checked without ending the line, so a line or character cut at the
        // chunk's edge goes on in the next one.
        checkUtf8(broken.check, bytes + start, size - start);
    }
    endSourceBytes(encoding);
    // A last line without a line feed was not ended in the loop; it is counted here if broken.
    if (!broken.check.wellFormed())
        broken.endLine();
    // A failed read ends the loop just as the source's end does, so it must be ruled out before
    // the results are used.
    checkSourceRead(source);

    const bool codePage = encoding.encoding.kind == TextEncoding::Kind::codePage;
    std::string read = codePage ? std::string(encoding.codePage) + ", as its header names" : "UTF-8";
    if (source.form == SourceForm::utf16)
        read = "UTF-16, decoded to UTF-8";
    else if (!codePage && broken.count != 0)
        read = "UTF-8 but for " + (broken.count == 1 ? std::string("1 line") : std::to_string(broken.count) + " lines");
    SourceReading reading;
    const std::string path = sourcePath;
    if (readsUnicode(document)) {
        reading.description = "read as " + read + ", the rules seeing its letters (the Unicode mode)";
        if (!codePage && broken.count != 0)
            reading.findings.push_back(sourceWarning(
                path, broken.first,
                linesNotUtf8(broken) + "; the Unicode mode keeps each such byte as it is, and no letter of a rule "
                                       "matches it",
                "convert the source to UTF-8, or name its code page in its header, as #SOURCE_CODE_PAGE \"Cyrillic\""));
        return reading;
    }
    reading.description = "read one character a byte (the byte model); its text is " + read;
    // The code page is tested first, as its letters beyond ASCII can count as broken UTF-8 too,
    // and the other warning would then hide the cause.
    if (codePage)
        reading.findings.push_back(sourceWarning(
            path, 1,
            std::string("the source is in ") + encoding.codePage +
                ", but without \"unicode\": true the rules see its bytes, so a rule's letters beyond ASCII, "
                "written in UTF-8, never match its letters, and the output stays in that code page",
            "add \"unicode\": true to the rule file"));
    else if (broken.count != 0)
        reading.findings.push_back(sourceWarning(
            path, broken.first,
            linesNotUtf8(broken) + ", and without \"unicode\": true the rules judge them as Latin-1 characters",
            "convert the source to UTF-8, or name its code page in its header and add \"unicode\": true to the rule "
            "file"));
    return reading;
}
