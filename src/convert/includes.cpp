/*
 * Recognises an include directive and builds the failures that stop a run at one. A line that
 * departs from the directive's form gives no path rather than a failure. The failures carry their
 * place and finding as separate fields beside the full message, and the refusals share one
 * builder, so that their wording differs by the reason alone.
 */
#include "convert/includes.h"

#include "convert/linebytes.h"
#include "rules/messages.h"

#include <string_view>

using namespace std::string_view_literals;

namespace {

constexpr std::string_view includeKeyword = "#INCLUDE"sv;

SourceLineFailure includeRefused(std::int64_t line, const std::string& source, const std::string& path,
                                 const std::string& reason)
{
    const std::string finding = "includes " + quoted(path) + ", " + reason;
    std::string message = sourceLineName(line, source) + " " + finding;
    // sourceLineName starts with a small "line", and here it opens the sentence.
    message[0] = 'L';
    return SourceLineFailure(message, source, line, finding, "include");
}

} // namespace

std::optional<std::string> includedPath(const char* line, std::size_t size)
{
    const std::string_view text(line, textLength(line, size));
    // The keyword must start at the line's first byte and in capitals; a shorter line just
    // compares unequal.
    if (text.substr(0, includeKeyword.size()) != includeKeyword)
        return std::nullopt;
    std::size_t at = includeKeyword.size();
    // Keeps out `#INCLUDED "a.dsl"` and `#INCLUDE"a.dsl"`.
    if (at == text.size() || !isBlank(text[at]))
        return std::nullopt;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    if (at == text.size() || text[at] != '"')
        return std::nullopt;
    // The next quote ends the path, with no escape for one inside it.
    const std::size_t close = text.find('"', at + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    for (std::size_t after = close + 1; after < text.size(); ++after) {
        if (!isBlank(text[after]) && text[after] != '\r')
            return std::nullopt;
    }
    // For `#INCLUDE "a.dsl"`, `at` is 9 and `close` 15, which gives the 5 bytes from 10. Empty
    // quotes give an empty path, which still counts as a directive.
    return std::string(text.substr(at + 1, close - at - 1));
}

std::string sourceLineName(std::int64_t line, const std::string& source)
{
    return "line " + std::to_string(line) + (source.empty() ? "" : " of " + quoted(source));
}

SourceLineFailure includeUnreadable(std::int64_t line, const std::string& source, const std::string& path)
{
    // cantRead is given the path alone, so the place is told by the fields, not by the message.
    return SourceLineFailure(cantRead(path).what(), source, line, "can't read the included file " + quoted(path),
                             "include");
}

SourceLineFailure includeCycle(std::int64_t line, const std::string& source, const std::string& path)
{
    return includeRefused(line, source, path, "a file already being read");
}

SourceLineFailure includeOfOutput(std::int64_t line, const std::string& source, const std::string& path)
{
    return includeRefused(line, source, path, "the output file");
}

SourceLineFailure includeTooDeep(std::int64_t line, const std::string& source, const std::string& path)
{
    return includeRefused(line, source, path, "more than " + std::to_string(maxIncludeDepth) + " includes deep");
}
