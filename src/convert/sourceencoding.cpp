#include "convert/sourceencoding.h"

#include "convert/linebytes.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

using namespace std::string_view_literals;

namespace {

using Directive = SourceLineScan::Directive;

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

constexpr std::string_view directiveKeyword = "#SOURCE_CODE_PAGE"sv;

// The codec of a name in a `#SOURCE_CODE_PAGE` directive, or none.
const char* codecOfName(const SourceLineScan& line)
{
    const std::string_view name(line.name, line.matched);
    for (const CodePageName& codePage : codePageNames) {
        if (codePage.name == name)
            return codePage.codec;
    }
    return nullptr;
}

// Takes the next byte of a directive line into matching it as `#SOURCE_CODE_PAGE`, at least one
// blank, a name of the list in double quotes, and blanks or CRs.
void matchDirective(SourceLineScan& line, char c)
{
    switch (line.directive) {
    case Directive::none:
        break;
    case Directive::keyword:
        if (c != directiveKeyword[line.matched])
            line.directive = Directive::none;
        else if (++line.matched == directiveKeyword.size())
            line.directive = Directive::blank;
        break;
    case Directive::blank:
        line.directive = isBlank(c) ? Directive::blanks : Directive::none;
        break;
    case Directive::blanks:
        if (c == '"') {
            line.directive = Directive::name;
            line.matched = 0;
        } else if (!isBlank(c)) {
            line.directive = Directive::none;
        }
        break;
    case Directive::name:
        if (c == '"')
            line.directive = codecOfName(line) != nullptr ? Directive::after : Directive::none;
        else if (line.matched == sizeof line.name)
            line.directive = Directive::none;
        else
            line.name[line.matched++] = c;
        break;
    case Directive::after:
        if (!isBlank(c) && c != '\r')
            line.directive = Directive::none;
        break;
    }
}

const char* firstHighByte(const char* p, const char* end)
{
    // Blocks of a fixed size let the compiler use vector instructions.
    constexpr std::ptrdiff_t block = 16;
    for (; end - p >= block; p += block) {
        unsigned char any = 0;
        for (std::ptrdiff_t i = 0; i < block; ++i)
            any |= static_cast<unsigned char>(p[i]);
        if (any >= 0x80)
            break;
    }
    while (p != end && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return p;
}

void decide(SourceEncoding& source, bool codePage)
{
    source.decided = true;
    if (!codePage)
        return;
    if (std::optional<TextEncoding> encoding = codePageEncoding(source.codePage))
        source.encoding = std::move(*encoding);
}

// Takes the bytes from `p` to `end`, all of the line being read, into it.
void scanLine(SourceEncoding& source, const char* p, const char* end)
{
    SourceLineScan& line = source.line;
    if (p == end)
        return;
    if (line.size == 0) {
        line.first = *p;
        if (*p == '#' && !source.headerRead)
            line.directive = Directive::keyword;
    }
    line.size = static_cast<unsigned char>(std::min<std::ptrdiff_t>(2, line.size + (end - p)));
    for (const char* c = p; c != end && line.directive != Directive::none; ++c)
        matchDirective(line, *c);
    // Only the first line with a byte above 127 is checked for UTF-8, from that byte on.
    if (!line.high) {
        p = firstHighByte(p, end);
        line.high = p != end;
    }
    if (line.high && !source.highLineSeen)
        checkUtf8(line.utf8, p, static_cast<std::size_t>(end - p));
}

void endLine(SourceEncoding& source)
{
    const SourceLineScan line = source.line;
    source.line = SourceLineScan();
    if (line.high && !source.highLineSeen) {
        source.highLineSeen = true;
        source.highLineUtf8 = line.utf8.wellFormed();
    }
    const bool directive = line.size != 0 && line.first == '#';
    const bool empty = line.size == 0 || (line.size == 1 && line.first == '\r');
    if (directive && !source.headerRead) {
        if (line.directive == Directive::after)
            source.codePage = codecOfName(line);
    } else if (!directive && !empty) {
        // A headword line ends the header; a text line with a byte above 127 needs its encoding
        // now, even a body line before the first headword.
        if (!(line.first == '\t' || (source.cards && line.first == ' ')))
            source.headerRead = true;
        if (line.high) {
            decide(source, source.codePage != nullptr && !source.highLineUtf8);
            return;
        }
    }
    if (source.headerRead && (source.codePage == nullptr || source.highLineSeen))
        decide(source, source.codePage != nullptr && !source.highLineUtf8);
}

} // namespace

SourceEncoding startSourceEncoding(SourceForm form, bool unicode, bool cards)
{
    SourceEncoding source;
    source.cards = cards;
    if (unicode) {
        source.encoding = utf8Encoding();
        source.decided = form != SourceForm::plain;
    }
    return source;
}

void takeSourceBytes(SourceEncoding& source, const char* bytes, std::size_t size)
{
    const char* p = bytes;
    const char* const end = bytes + size;
    while (p != end && !source.decided) {
        if (source.headerRead && source.codePage != nullptr && !source.line.high) {
            // Past the header, with a code page named, only the first byte above 127 counts: the
            // line that holds it decides, whatever its kind, once it has been checked for UTF-8.
            p = firstHighByte(p, end);
            if (p == end)
                return;
            source.line = SourceLineScan();
        }
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        const char* lineEnd = lf != nullptr ? static_cast<const char*>(lf) : end;
        scanLine(source, p, lineEnd);
        if (lf == nullptr)
            return;
        endLine(source);
        p = lineEnd + 1;
    }
}

void endSourceBytes(SourceEncoding& source)
{
    if (!source.decided && source.line.size != 0)
        endLine(source);
}
