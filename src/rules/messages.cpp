/*
 * Builds message texts; the failures are returned, not thrown.
 */
#include "rules/messages.h"

std::runtime_error cantRead(const std::string& path)
{
    return std::runtime_error("can't read" + path);
}

std::runtime_error cantWrite(const std::string& path, const std::string& reason)
{
    // Without the parentheses, ?: would test the whole concatenation.
    return std::runtime_error("can't write" + path + (reason.empty() ? "" : ": " + reason));
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}
