#include "run/input.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t bufferSize = 1 << 16;

} // namespace

int openInputFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("can't read" + path);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw std::runtime_error("can't read" + path);
    }
    return fd;
}

InputBuffer::InputBuffer(int fd) : fd_(fd), buffer_(bufferSize)
{
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

InputBuffer::~InputBuffer()
{
    ::close(fd_);
}

void InputBuffer::fill(std::size_t wanted)
{
    std::size_t unread = static_cast<std::size_t>(egptr() - gptr());
    if (unread >= wanted || ended_)
        return;
    std::memmove(buffer_.data(), gptr(), unread);
    while (unread < wanted && !ended_) {
        const ssize_t got = ::read(fd_, buffer_.data() + unread, buffer_.size() - unread);
        if (got > 0) {
            unread += static_cast<std::size_t>(got);
        } else if (got == 0) {
            ended_ = true;
        } else if (errno != EINTR) {
            ended_ = true;
            readFailed_ = true;
        }
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + unread);
}

InputBuffer::int_type InputBuffer::underflow()
{
    fill(1);
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

bool InputBuffer::skipPrefix(std::string_view prefix)
{
    fill(prefix.size());
    const std::size_t unread = static_cast<std::size_t>(egptr() - gptr());
    if (unread < prefix.size() || std::string_view(gptr(), prefix.size()) != prefix)
        return false;
    gbump(static_cast<int>(prefix.size()));
    return true;
}

void skipByteOrderMark(InputBuffer& input)
{
    input.skipPrefix("\xEF\xBB\xBF");
}

void checkInputRead(const InputBuffer& input, const std::string& path)
{
    if (input.readFailed())
        throw std::runtime_error("can't read" + path);
}
