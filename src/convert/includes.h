#pragma once

#include "convert/sourceencoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

// In card reading a directive `#INCLUDE "path"` reads the DSL file it names where it stands, as
// a source of its own, and reading goes on after it. Opening files is the caller's part: these
// are what it hands the reader.

// Tells a file apart from every other, so that a file is not included while it is being read.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// A file that a source includes, opened, its head looked at as the main source's is.
struct IncludedFile {
    std::unique_ptr<std::streambuf> bytes;
    SourceForm form = SourceForm::plain;
    // Where the files that it names are looked for.
    std::string directory;
    FileIdentity identity;
    // Whether a read of it failed before its end, which then came early.
    std::function<bool()> readFailed;
};

// How the sources being read find the files they include.
struct SourceIncludes {
    // Opens `path`, as a directive writes it, named by a source in `directory`; throws
    // std::runtime_error when it can't, which the reader tells as "can't read" and `path`.
    std::function<IncludedFile(const std::string& path, const std::string& directory)> open;
    // The main source's directory and identity.
    std::string directory;
    FileIdentity identity;
    // The output file's, when it is a file: opening it emptied it, so a source read from it
    // would lose its text in silence.
    std::optional<FileIdentity> output;
};

// The most includes open at once, each in the one before.
constexpr std::size_t maxIncludeDepth = 16;

// The path of a directive line `#INCLUDE "path"` (`size` bytes, a trailing CR included): the
// keyword, at least one blank, the path in double quotes, then nothing but blanks; none for any
// other line. As for any line, a NUL byte ends its text.
std::optional<std::string> includedPath(const char* line, std::size_t size);

// A failure that a line of a source is the cause of: a comment that is never closed, or an
// include that can't be read or is refused. Its message is the run's; `source` (empty for the
// main source) and `line` tell where it stands, and `finding` and `code` what it is, as
// `tarvolex-rules check` names it there ("unclosed-comment", "include").
struct SourceLineFailure : std::runtime_error {
    SourceLineFailure(const std::string& message, std::string sourceName, std::int64_t sourceLine,
                      std::string findingText, const char* findingCode)
        : std::runtime_error(message), source(std::move(sourceName)), line(sourceLine),
          finding(std::move(findingText)), code(findingCode)
    {
    }

    std::string source;
    std::int64_t line;
    std::string finding;
    const char* code;
};

// "line 12", or "line 12 of "inc.dsl"" for a line of a file that a source includes, named by
// its path as written: how messages name a source line.
std::string sourceLineName(std::int64_t line, const std::string& source);

// "can't read" and the path as the include on `line` writes it.
SourceLineFailure includeUnreadable(std::int64_t line, const std::string& source, const std::string& path);

// "Line 12 includes "a.dsl", a file already being read", or "…, more than 16 includes deep".
SourceLineFailure includeCycle(std::int64_t line, const std::string& source, const std::string& path);
SourceLineFailure includeTooDeep(std::int64_t line, const std::string& source, const std::string& path);
// "Line 12 includes "out.txt", the output file".
SourceLineFailure includeOfOutput(std::int64_t line, const std::string& source, const std::string& path);
