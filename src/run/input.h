#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// Opens the dictionary source for reading. Throws std::runtime_error ("can't read" and the path)
// when it can't be opened or is a directory.
int openInputFile(const std::string& path);

// The dictionary source as a stream buffer over an open file descriptor, which it closes. It
// never seeks, so pipes, FIFOs and /dev/stdin read like files.
class InputBuffer : public std::streambuf {
public:
    explicit InputBuffer(int fd);
    ~InputBuffer() override;
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    int fd() const { return fd_; }
    // True once a read has failed; the stream then ends as if at the end of the file.
    bool readFailed() const { return readFailed_; }
    // Consumes `prefix` if the unread input begins with it, reading ahead as far as needed.
    bool skipPrefix(std::string_view prefix);

protected:
    int_type underflow() override;

private:
    // Reads until at least `wanted` bytes are unread, or the input ends or fails.
    void fill(std::size_t wanted);

    int fd_;
    std::vector<char> buffer_;
    bool ended_ = false;
    bool readFailed_ = false;
};

// Steps over a UTF-8 byte-order mark at the head of the input.
void skipByteOrderMark(InputBuffer& input);

// Throws "can't read" and the path if a read of the input failed before its end.
void checkInputRead(const InputBuffer& input, const std::string& path);
