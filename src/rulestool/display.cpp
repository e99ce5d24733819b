#include "rulestool/display.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The most cells of the table of common parts that marking a change may take; past it the span
// from the first changed word to the last is marked as one change.
constexpr std::size_t maxDiffCells = std::size_t(1) << 22;

// The length of the UTF-8 character that starts at `i`; 1 for a byte that begins none.
std::size_t characterLength(std::string_view text, std::size_t i)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

// The text cut into its UTF-8 characters.
std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> units;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = characterLength(text, i);
        units.push_back(text.substr(i, length));
        i += length;
    }
    return units;
}

// Characters that show as blank space or as nothing: the spaces beyond ASCII, the C1 controls,
// the soft hyphen, the zero-width and directional marks and the byte-order mark.
bool isInvisible(std::uint32_t code)
{
    return (code >= 0x80 && code <= 0xA0) || code == 0xAD || code == 0x1680 || code == 0x180E ||
           (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F) ||
           (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0xFEFF;
}

bool isWordByte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

// The text cut into words (letters and digits, any character beyond ASCII counting as a letter)
// and single other characters, so that a change is marked as whole words where it can be.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> units;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        if (isWordByte(text[i])) {
            while (end < text.size() && isWordByte(text[end]))
                ++end;
        }
        units.push_back(text.substr(i, end - i));
        i = end;
    }
    return units;
}

enum class Step { keep, remove, insert };

struct Edit {
    Step step;
    std::string_view unit;
};

// The steps from `a` to `b` that keep their longest common subsequence; past maxDiffCells, all of
// `a` removed and all of `b` inserted.
std::vector<Edit> diff(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<Edit> edits;
    if ((n + 1) * (m + 1) > maxDiffCells) {
        for (const std::string_view unit : a)
            edits.push_back({Step::remove, unit});
        for (const std::string_view unit : b)
            edits.push_back({Step::insert, unit});
        return edits;
    }
    // common[i * (m + 1) + j]: the length of the longest common subsequence of a[i..] and b[j..].
    std::vector<std::uint32_t> common((n + 1) * (m + 1), 0);
    const auto at = [m](std::size_t i, std::size_t j) { return i * (m + 1) + j; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[at(i, j)] = a[i] == b[j] ? common[at(i + 1, j + 1)] + 1
                                            : std::max(common[at(i + 1, j)], common[at(i, j + 1)]);
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            edits.push_back({Step::keep, a[i++]});
            ++j;
        } else if (j == m || (i < n && common[at(i + 1, j)] >= common[at(i, j + 1)])) {
            edits.push_back({Step::remove, a[i++]});
        } else {
            edits.push_back({Step::insert, b[j++]});
        }
    }
    return edits;
}

// Writes the steps, a run of removals and insertions as [-removed-]{+inserted+}. Where a run both
// removes and inserts, and `refine` is set, the run is marked again character by character.
void mark(std::string& out, const std::vector<Edit>& edits, bool refine)
{
    std::string removed;
    std::string inserted;
    const auto flush = [&] {
        if (refine && !removed.empty() && !inserted.empty()) {
            mark(out, diff(characters(removed), characters(inserted)), false);
        } else {
            if (!removed.empty())
                out += "[-" + displayed(removed) + "-]";
            if (!inserted.empty())
                out += "{+" + displayed(inserted) + "+}";
        }
        removed.clear();
        inserted.clear();
    };
    for (const Edit& edit : edits) {
        if (edit.step == Step::keep) {
            flush();
            out += displayed(edit.unit);
        } else {
            (edit.step == Step::remove ? removed : inserted) += edit.unit;
        }
    }
    flush();
}

} // namespace

std::string displayed(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string displayedVisibly(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = characterLength(bytes, i);
        const auto lead = static_cast<unsigned char>(bytes[i]);
        char escaped[8];
        if (length == 1 && lead >= 0x80) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
            out += escaped;
        } else if (length == 2 || length == 3) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            const std::uint32_t code =
                length == 2 ? (std::uint32_t(lead & 0x1F) << 6) | (next & 0x3F)
                            : (std::uint32_t(lead & 0x0F) << 12) | (std::uint32_t(next & 0x3F) << 6) |
                                  (static_cast<unsigned char>(bytes[i + 2]) & 0x3F);
            if (isInvisible(code)) {
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
                out += escaped;
            } else {
                out += bytes.substr(i, length);
            }
        } else {
            out += displayed(bytes.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string displayedRule(const Rule& rule)
{
    if (rule.kind != "regexp")
        return "\"" + displayed(rule.pattern) + "\"";
    return "/" + displayed(rule.pattern) + "/" + (rule.minimal ? " minimal" : "");
}

std::string markedChanges(std::string_view before, std::string_view after)
{
    const std::vector<std::string_view> a = words(before);
    const std::vector<std::string_view> b = words(after);
    // The words before the first change and after the last are kept as they are, so that only
    // the span between them is searched for its common parts.
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    std::vector<Edit> edits;
    for (std::size_t i = 0; i < prefix; ++i)
        edits.push_back({Step::keep, a[i]});
    const auto middle = [prefix, suffix](const std::vector<std::string_view>& units) {
        return std::vector<std::string_view>(units.begin() + static_cast<std::ptrdiff_t>(prefix),
                                             units.end() - static_cast<std::ptrdiff_t>(suffix));
    };
    for (const Edit& edit : diff(middle(a), middle(b)))
        edits.push_back(edit);
    for (std::size_t i = a.size() - suffix; i < a.size(); ++i)
        edits.push_back({Step::keep, a[i]});
    std::string out;
    mark(out, edits, true);
    return out;
}
