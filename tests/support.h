#pragma once

#include <json/value.h>

#include <filesystem>
#include <string>
#include <vector>

// A directory of its own for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// Parses JSON text of a rule document or rule set, failing the test if it doesn't parse.
Json::Value parseJson(const std::string& text);

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built tool with `args` in directory `cwd`, standard input read from `stdinPath`
// (or /dev/null) and its address space limited to `memoryLimit` bytes (0: no limit), and
// collects what it wrote and how it ended.
ToolRun runTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                const std::string& stdinPath = "/dev/null", std::size_t memoryLimit = 0);
