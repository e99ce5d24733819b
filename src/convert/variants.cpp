/*
 * Expands a headword's optional parts in two steps: optionalParts checks the parentheses and
 * counts the pairs, and makeVariant relies on that count and pairing to build one variant per
 * call.
 */
#include "convert/variants.h"

#include "convert/linebytes.h"

unsigned optionalParts(const char* text, std::size_t size)
{
    unsigned parts = 0;
    bool open = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            // A second "(" before the first closes means nesting, which leaves the headword
            // unexpanded.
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
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\\') {
            variant.push_back(c);
            if (i + 1 < size)
                variant.push_back(text[++i]);
            continue;
        }
        if (c == ')')
            continue;
        if (c != '(') {
            variant.push_back(c);
            continue;
        }
        // With "(pre)view(s)" and `which` 2, binary 10, part 0 reads bit 1 and stays while part 1
        // reads bit 0 and goes: "preview".
        const bool kept = (which >> (parts - 1 - part)) & 1u;
        ++part;
        if (kept)
            continue;
        // Past the part, whose text holds no unescaped parenthesis.
        while (text[i] != ')')
            i += text[i] == '\\' ? 2 : 1;
        // An empty variant counts as a blank, so "(to) go" loses the space after the part.
        const bool blankBefore = variant.empty() || isBlank(variant.back());
        if (i + 1 == size) {
            if (!variant.empty() && isBlank(variant.back()))
                variant.pop_back();
        } else if (blankBefore && isBlank(text[i + 1])) {
            ++i;
        }
    }
}
