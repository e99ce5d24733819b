#pragma once

#include <cstddef>
#include <cstring>

// Two facts about a source line's bytes that reading and making entry lines both rely on.

// The length of the text that `size` bytes hold: a NUL byte ends it.
inline std::size_t textLength(const char* bytes, std::size_t size)
{
    const void* nul = std::memchr(bytes, '\0', size);
    return nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
}

// A blank of DSL text, as in an indent or around a headword: a space or a TAB.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
