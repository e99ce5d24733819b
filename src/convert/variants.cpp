#include "convert/variants.h"

#include "convert/linebytes.h"

namespace {

// Braces "{...}" hold text that is never an optional part. Where the braces that open at `i`
// close: the next "}" that no backslash escapes. Once a "{" is met that none closes, no "{"
// after it closes either, and `closes` is cleared so that each is text without another search.
std::size_t pastBraces(const char* text, std::size_t size, std::size_t i, bool& closes)
{
    if (!closes)
        return i;
    for (std::size_t j = i + 1; j < size; ++j) {
        if (text[j] == '\\')
            ++j;
        else if (text[j] == '}')
            return j;
    }
    closes = false;
    return i;
}

} // namespace

unsigned optionalParts(const char* text, std::size_t size)
{
    unsigned parts = 0;
    bool open = false;
    bool closes = true;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (c == '{') {
            i = pastBraces(text, size, i, closes);
        } else if (c == '(') {
            if (open)
                return 0;
            open = true;
        } else if (c == ')') {
            if (!open)
                return 0;
            open = false;
            ++parts;
        }
    }
    return open || parts > maxOptionalParts ? 0 : parts;
}

void makeVariant(std::string& variant, const char* text, std::size_t size, unsigned parts, unsigned which)
{
    variant.clear();
    unsigned part = 0;
    bool closes = true;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\\') {
            variant.push_back(c);
            if (i + 1 < size)
                variant.push_back(text[++i]);
            continue;
        }
        if (c == '{') {
            const std::size_t close = pastBraces(text, size, i, closes);
            variant.append(text + i, close + 1 - i);
            i = close;
            continue;
        }
        if (c == ')')
            continue;
        if (c != '(') {
            variant.push_back(c);
            continue;
        }
        const bool kept = (which >> (parts - 1 - part)) & 1u;
        ++part;
        if (kept)
            continue;
        // Past the part's ")", the first that no backslash escapes and no braces hold.
        while (text[i] != ')') {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '{')
                i = pastBraces(text, size, i, closes);
            ++i;
        }
        const bool blankBefore = variant.empty() || isBlank(variant.back());
        if (i + 1 == size) {
            if (!variant.empty() && isBlank(variant.back()))
                variant.pop_back();
        } else if (blankBefore && isBlank(text[i + 1])) {
            ++i;
        }
    }
}
