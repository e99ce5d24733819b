#pragma once

#include <stdexcept>
#include <string>

// The failures that name a file: "can't read" or "can't write" directly followed by the path,
// with no blank between them, as users' scripts expect.
std::runtime_error cantRead(const std::string& path);
// `reason`, if any, follows the path after ": ".
std::runtime_error cantWrite(const std::string& path, const std::string& reason = std::string());
