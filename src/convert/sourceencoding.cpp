#include "convert/sourceencoding.h"

#include <cstring>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// The names that a DSL header gives its code pages, and Qt's codecs for them.
struct CodePageName {
    std::string_view name;
    const char* codec;
};

constexpr CodePageName codePageNames[] = {
    {"EasternEuropean"sv, "windows-1250"}, {"Cyrillic"sv, "windows-1251"}, {"Latin"sv, "windows-1252"},
    {"Greek"sv, "windows-1253"},           {"Turkish"sv, "windows-1254"},  {"Arabic"sv, "windows-1256"},
    {"Baltic"sv, "windows-1257"},
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The codec of a `#SOURCE_CODE_PAGE "Name"` directive line; none for any other line or name.
const char* directiveCodePage(std::string_view line)
{
    constexpr std::string_view directive = "#SOURCE_CODE_PAGE"sv;
    if (line.substr(0, directive.size()) != directive)
        return nullptr;
    line.remove_prefix(directive.size());
    if (line.empty() || !isBlank(line.front()))
        return nullptr;
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && (isBlank(line.back()) || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.size() < 2 || line.front() != '"' || line.back() != '"')
        return nullptr;
    const std::string_view name = line.substr(1, line.size() - 2);
    for (const CodePageName& codePage : codePageNames) {
        if (codePage.name == name)
            return codePage.codec;
    }
    return nullptr;
}

bool hasHighByte(const char* bytes, std::size_t size)
{
    unsigned char high = 0;
    for (std::size_t i = 0; i < size; ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return high >= 0x80;
}

void decide(SourceEncoding& source, bool codePage)
{
    source.decided = true;
    if (!codePage)
        return;
    if (std::optional<TextEncoding> encoding = codePageEncoding(source.codePage))
        source.encoding = std::move(*encoding);
}

} // namespace

SourceEncoding startSourceEncoding(SourceForm form, bool unicode, bool cards)
{
    SourceEncoding source;
    source.cards = cards;
    if (!unicode)
        source.encoding = TextEncoding();
    source.decided = !unicode || form != SourceForm::plain;
    return source;
}

void takeSourceLine(SourceEncoding& source, const char* line, std::size_t size)
{
    if (source.decided)
        return;
    const bool high = hasHighByte(line, size);
    if (high && !source.highLineSeen) {
        source.highLineSeen = true;
        source.highLineUtf8 = isWellFormedUtf8(line, size);
    }
    const bool directive = size != 0 && line[0] == '#';
    const bool empty = size == 0 || (size == 1 && line[0] == '\r');
    if (directive && !source.headerRead) {
        if (const char* codePage = directiveCodePage(std::string_view(line, size)))
            source.codePage = codePage;
    } else if (!directive && !empty) {
        // A headword line ends the header; a text line with a byte above 127 needs its encoding
        // now, even a body line before the first headword.
        if (!(line[0] == '\t' || (source.cards && line[0] == ' ')))
            source.headerRead = true;
        if (high) {
            decide(source, source.codePage != nullptr && !source.highLineUtf8);
            return;
        }
    }
    if (source.headerRead && (source.codePage == nullptr || source.highLineSeen))
        decide(source, source.codePage != nullptr && !source.highLineUtf8);
}
