#include "convert/sourceencoding.h"

#include "convert/linebytes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

using namespace std::string_view_literals;

namespace {

using Directive = SourceLineScan::Directive;

constexpr const char* windows1250 = "windows-1250";
constexpr const char* windows1251 = "windows-1251";
constexpr const char* windows1252 = "windows-1252";
constexpr const char* windows1253 = "windows-1253";
constexpr const char* windows1254 = "windows-1254";
constexpr const char* windows1256 = "windows-1256";
constexpr const char* windows1257 = "windows-1257";

// A name that a DSL header gives a code page or a language, and Qt's codec for the code page.
struct CodePageName {
    std::string_view name;
    const char* codec;
};

constexpr CodePageName codePageNames[] = {
    {"EasternEuropean"sv, windows1250}, {"Cyrillic"sv, windows1251}, {"Latin"sv, windows1252},
    {"Greek"sv, windows1253},           {"Turkish"sv, windows1254},  {"Arabic"sv, windows1256},
    {"Baltic"sv, windows1257},
};

// The languages whose text fits in one of these code pages, as the DSL format names them.
constexpr CodePageName languageNames[] = {
    {"Belarusian"sv, windows1251},
    {"Bulgarian"sv, windows1251},
    {"Macedonian"sv, windows1251},
    {"Russian"sv, windows1251},
    {"Serbian"sv, windows1251},
    {"Ukrainian"sv, windows1251},
    {"Croatian"sv, windows1250},
    {"Czech"sv, windows1250},
    {"Hungarian"sv, windows1250},
    {"Polish"sv, windows1250},
    {"Romanian"sv, windows1250},
    {"Slovak"sv, windows1250},
    {"Slovenian"sv, windows1250},
    {"Afrikaans"sv, windows1252},
    {"Basque"sv, windows1252},
    {"Catalan"sv, windows1252},
    {"Danish"sv, windows1252},
    {"Dutch"sv, windows1252},
    {"English"sv, windows1252},
    {"Faroese"sv, windows1252},
    {"Finnish"sv, windows1252},
    {"French"sv, windows1252},
    {"Frisian"sv, windows1252},
    {"Galician"sv, windows1252},
    {"German"sv, windows1252},
    {"GermanNewSpelling"sv, windows1252},
    {"Icelandic"sv, windows1252},
    {"Indonesian"sv, windows1252},
    {"Irish"sv, windows1252},
    {"Italian"sv, windows1252},
    {"Latin"sv, windows1252},
    {"Malay"sv, windows1252},
    {"Norwegian"sv, windows1252},
    {"NorwegianBokmal"sv, windows1252},
    {"NorwegianNynorsk"sv, windows1252},
    {"Portuguese"sv, windows1252},
    {"PortugueseBrazilian"sv, windows1252},
    {"PortugueseStandard"sv, windows1252},
    {"Spanish"sv, windows1252},
    {"SpanishModernSort"sv, windows1252},
    {"SpanishTraditionalSort"sv, windows1252},
    {"Swahili"sv, windows1252},
    {"Swedish"sv, windows1252},
    {"Greek"sv, windows1253},
    {"Turkish"sv, windows1254},
    {"Arabic"sv, windows1256},
    {"Estonian"sv, windows1257},
    {"Latvian"sv, windows1257},
    {"Lithuanian"sv, windows1257},
};

// The directives that name a code page, in the order of SourceEncoding::named, and the names
// each takes. Their keywords differ in the byte after "#".
struct NamingDirective {
    std::string_view keyword;
    const CodePageName* names;
    const CodePageName* namesEnd;
};

constexpr NamingDirective namingDirectives[] = {
    {"#SOURCE_CODE_PAGE"sv, std::begin(codePageNames), std::end(codePageNames)},
    {"#INDEX_LANGUAGE"sv, std::begin(languageNames), std::end(languageNames)},
    {"#CONTENTS_LANGUAGE"sv, std::begin(languageNames), std::end(languageNames)},
};
constexpr unsigned char namingDirectiveCount = std::size(namingDirectives);
static_assert(std::size(namingDirectives) == std::extent_v<decltype(SourceEncoding::named)>);

// The codec of the name in a directive that names a code page, or none.
const char* codecOfName(const SourceLineScan& line)
{
    const std::string_view name(line.name, line.matched);
    const NamingDirective& directive = namingDirectives[line.naming];
    for (const CodePageName* named = directive.names; named != directive.namesEnd; ++named) {
        if (named->name == name)
            return named->codec;
    }
    return nullptr;
}

// The code page that the directives decide: the one `#SOURCE_CODE_PAGE` names; without it, that
// of the languages. Where they name two, a file can't hold both, and English, the usual other
// side, is ASCII in every code page: the one other than windows-1252 is taken, and of two
// others neither.
const char* decidedCodePage(const SourceEncoding& source)
{
    const auto [sourceCodePage, index, contents] = source.named;
    if (sourceCodePage != nullptr)
        return sourceCodePage;
    if (index == nullptr || index == windows1252)
        return contents != nullptr ? contents : index;
    return contents == nullptr || contents == index || contents == windows1252 ? index : nullptr;
}

// Takes the next byte of a directive line into matching it as a directive that names a code
// page: its keyword, at least one blank, a name of its list in double quotes, and blanks or CRs.
void matchDirective(SourceLineScan& line, char c)
{
    switch (line.directive) {
    case Directive::none:
        break;
    case Directive::keyword: {
        if (line.matched == 1) {
            line.naming = 0;
            while (line.naming != namingDirectiveCount && namingDirectives[line.naming].keyword[1] != c)
                ++line.naming;
            if (line.naming == namingDirectiveCount) {
                line.directive = Directive::none;
                break;
            }
        }
        const std::string_view keyword = namingDirectives[line.naming].keyword;
        if (c != keyword[line.matched])
            line.directive = Directive::none;
        else if (++line.matched == keyword.size())
            line.directive = Directive::blank;
        break;
    }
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
        if (line.directive == Directive::after) {
            source.named[line.naming] = codecOfName(line);
            source.codePage = decidedCodePage(source);
        }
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
