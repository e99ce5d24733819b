#include "rules/findbytes.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Each place of the needle's first byte is checked for its last byte before the rest is
// compared.
std::size_t findBytesByFirst(std::string_view bytes, std::string_view needle, const char* at)
{
    const std::size_t size = needle.size();
    const char first = needle[0];
    const char last = needle[size - 1];
    const char* const end = bytes.data() + (bytes.size() - size) + 1;
    while (at < end) {
        at = static_cast<const char*>(std::memchr(at, first, static_cast<std::size_t>(end - at)));
        if (at == nullptr)
            return std::string_view::npos;
        if (at[size - 1] == last && std::memcmp(at + 1, needle.data() + 1, size - 1) == 0)
            return static_cast<std::size_t>(at - bytes.data());
        ++at;
    }
    return std::string_view::npos;
}

#if defined(__x86_64__)

// The places of a block that are candidates, one bit each: where the needle's first and last
// bytes both stand. A DSL line's many "[" and spaces, which begin most needles, then rarely stop
// the search. The loads stay inside the bytes when `at` is a place from which a match would end
// inside them at the block's last place.
[[gnu::target("avx2")]] inline unsigned candidates32(const char* at, std::size_t size, __m256i first, __m256i last)
{
    const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + size - 1));
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
}

inline unsigned candidates16(const char* at, std::size_t size, __m128i first, __m128i last)
{
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + size - 1));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
}

// The first candidate of the block at `at` that the needle stands at, as an index into the bytes.
inline const char* matchAmong(unsigned candidates, const char* at, std::string_view needle)
{
    while (candidates != 0) {
        const int place = __builtin_ctz(candidates);
        if (std::memcmp(at + place + 1, needle.data() + 1, needle.size() - 2) == 0)
            return at + place;
        candidates &= candidates - 1;
    }
    return nullptr;
}

// Blocks of `width` places from `at`, then one more block that ends at the last place, its
// places before the end of the last block left out; fewer than `width` places are left to
// findBytesByFirst. A macro rather than a template: the body must be compiled inside each
// function for that function's instructions, AVX2 or not.
#define TARVOLEX_FIND_IN_BLOCKS(width, candidates, first, last)                                              \
    const std::size_t size = needle.size();                                                                \
    const char* const end = bytes.data() + (bytes.size() - size) + 1;                                      \
    if (end - at < (width))                                                                                \
        return findBytesByFirst(bytes, needle, at);                                                        \
    for (; end - at >= (width); at += (width)) {                                                           \
        if (const char* found = matchAmong(candidates(at, size, first, last), at, needle))                 \
            return static_cast<std::size_t>(found - bytes.data());                                         \
    }                                                                                                      \
    if (at < end) {                                                                                        \
        const char* const block = end - (width);                                                           \
        const unsigned fresh = ~0u << static_cast<unsigned>(at - block);                                   \
        if (const char* found = matchAmong(candidates(block, size, first, last) & fresh, block, needle))   \
            return static_cast<std::size_t>(found - bytes.data());                                         \
    }                                                                                                      \
    return std::string_view::npos;

[[gnu::target("avx2")]] std::size_t findBytesIn32(std::string_view bytes, std::string_view needle, const char* at)
{
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[needle.size() - 1]);
    TARVOLEX_FIND_IN_BLOCKS(32, candidates32, first, last)
}

std::size_t findBytesIn16(std::string_view bytes, std::string_view needle, const char* at)
{
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[needle.size() - 1]);
    TARVOLEX_FIND_IN_BLOCKS(16, candidates16, first, last)
}

#undef TARVOLEX_FIND_IN_BLOCKS

const bool hasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

#endif

} // namespace

std::size_t findLongerBytes(std::string_view bytes, std::string_view needle, const char* at)
{
#if defined(__x86_64__)
    // Thirty-two places at a time where the processor can, else sixteen, which every x86-64 can.
    if (hasAvx2 && bytes.size() - static_cast<std::size_t>(at - bytes.data()) - needle.size() + 1 >= 32)
        return findBytesIn32(bytes, needle, at);
    return findBytesIn16(bytes, needle, at);
#else
    return findBytesByFirst(bytes, needle, at);
#endif
}

std::size_t findLongerBytesWithoutAvx2(std::string_view bytes, std::string_view needle, const char* at)
{
#if defined(__x86_64__)
    return findBytesIn16(bytes, needle, at);
#else
    return findBytesByFirst(bytes, needle, at);
#endif
}
