#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// findBytes for a needle of two bytes or more that fits in `bytes` from `at`.
std::size_t findLongerBytes(std::string_view bytes, std::string_view needle, const char* at);

// findLongerBytes as a processor without AVX2 runs it, for the tests to compare on any processor.
std::size_t findLongerBytesWithoutAvx2(std::string_view bytes, std::string_view needle, const char* at);

// Where `needle` (not empty) first stands in `bytes` at or after `from`, or npos; the same answer
// as std::string_view::find. Every rule that needs a text in the text it is applied to asks this
// first, of every text, some fourteen million times on a dictionary of 60,000 cards, so the
// checks and the one-byte search are made where it is called.
inline std::size_t findBytes(std::string_view bytes, std::string_view needle, std::size_t from = 0)
{
    const std::size_t size = needle.size();
    if (size > bytes.size() || from > bytes.size() - size)
        return std::string_view::npos;
    const char* const at = bytes.data() + from;
    if (size == 1) {
        const void* found = std::memchr(at, needle[0], bytes.size() - from);
        return found == nullptr ? std::string_view::npos
                                : static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    }
    return findLongerBytes(bytes, needle, at);
}
