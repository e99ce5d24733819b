#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// The failures that name a file: "can't read" or "can't write" directly followed by the path,
// with no blank between them, as users' scripts expect.
std::runtime_error cantRead(const std::string& path);
// `reason`, if any, follows the path after ": ".
std::runtime_error cantWrite(const std::string& path, const std::string& reason = std::string());

// `text` between double quotes, as messages and findings show a name, a pattern or a part of one.
std::string quoted(std::string_view text);
