/*
 * Opens sources and the files they include, and gathers what goes with them: the directory for
 * relative names, the input form and the file's identity. Identity is device and inode, so two
 * paths to one file compare as the same.
 */
#include "run/includefiles.h"

#include "run/input.h"

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

FileIdentity identityOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FileIdentity identityOf(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return {};
    return identityOf(status);
}

// Where the file that `written` names, from a source in `directory`, is looked for.
std::string includePath(const std::string& written, const std::string& directory)
{
    // \"C:\\dict\\part.dsl\" keeps just \"part.dsl\" and is looked for in the source's directory,
    // while \"sub\\part.dsl\" keeps its folder. An absolute path without a drive letter stays as
    // it is.
    std::string path = written;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (driveLetter) {
        const std::size_t slash = path.rfind('/');
        path.erase(0, slash == std::string::npos ? 2 : slash + 1);
    }
    if (directory.empty() || (!path.empty() && path[0] == '/'))
        return path;
    return directory.back() == '/' ? directory + path : directory + "/" + path;
}

IncludedFile openIncludedFile(const std::string& written, const std::string& directory)
{
    return openSourceFile(includePath(written, directory));
}

// Whether `path` names an open descriptor (/dev/stdin, /dev/fd/0), whose directory says nothing
// of where the file lies.
bool namesDescriptor(const std::string& path)
{
    return path == "/dev/stdin" || path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/self/fd/", 0) == 0;
}

} // namespace

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // The root keeps its slash, because an empty result stands for the current directory.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

IncludedFile openSourceFile(const std::string& path)
{
    const int fd = openInputFile(path);
    auto buffer = std::make_unique<InputBuffer>(fd);
    IncludedFile file;
    file.form = recognizeInputFormat(*buffer);
    file.directory = directoryOf(path);
    file.identity = identityOf(fd);
    // The callback holds a plain pointer, taken before the move empties `buffer`. The InputBuffer
    // itself stays in place on the heap, so the callback works as long as `file.bytes` keeps it
    // alive.
    const InputBuffer* read = buffer.get();
    file.readFailed = [read] { return read->readFailed(); };
    file.bytes = std::move(buffer);
    return file;
}

bool liesInDirectory(const std::string& sourcePath, int sourceFd)
{
    struct stat status {};
    const bool regular = ::fstat(sourceFd, &status) == 0 && S_ISREG(status.st_mode);
    // Both tests are needed: standard input redirected from a regular file passes the first, but
    // \"/dev\" is not where that file lies.
    return regular && !namesDescriptor(sourcePath);
}

SourceIncludes includesOf(const std::string& sourcePath, int sourceFd, const std::string& outputPath)
{
    SourceIncludes includes;
    includes.open = openIncludedFile;
    includes.identity = identityOf(sourceFd);
    struct stat output {};
    // An output that doesn't exist yet or is no regular file, such as /dev/null, leaves this
    // identity unset.
    if (!outputPath.empty() && ::stat(outputPath.c_str(), &output) == 0 && S_ISREG(output.st_mode))
        includes.output = identityOf(output);
    if (liesInDirectory(sourcePath, sourceFd))
        includes.directory = directoryOf(sourcePath);
    return includes;
}
