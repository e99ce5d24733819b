#pragma once

#include "convert/sourceencoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Opens the dictionary source for reading. Throws std::runtime_error ("can't read" and the path)
// when it can't be opened or is a directory.
int openInputFile(const std::string& path);

struct GzipStage;
struct Utf16Stage;

// The dictionary source as a stream buffer over an open file descriptor, which it closes. It
// never seeks, so pipes, FIFOs and /dev/stdin read like files. The bytes it delivers come from
// the file through up to two stages, each set up once the head of the source has been looked
// at: decompression of a gzip stream, then decoding of UTF-16 text to UTF-8. Without them, the
// file's bytes are read straight into the buffer that the reader takes them from.
class InputBuffer : public std::streambuf {
public:
    explicit InputBuffer(int fd);
    ~InputBuffer() override;
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    int fd() const { return fd_; }
    // True once a read has failed or a compressed stream has turned out corrupt or cut short;
    // the stream then ends as if at the end of the file.
    bool readFailed() const { return readFailed_; }
    // The first `size` bytes of the unread input, or all of it if it is shorter, reading ahead as
    // far as needed. Valid until the next read.
    std::string_view peek(std::size_t size);
    // True if the unread input begins with `prefix`, reading ahead as far as needed.
    bool startsWith(std::string_view prefix);
    // Consumes `prefix` if the unread input begins with it, reading ahead as far as needed.
    bool skipPrefix(std::string_view prefix);

    // From here on, the unread input is one or more gzip members, and what they hold is delivered.
    void decompressGzip();
    // From here on, the unread input is UTF-16 text in Qt's codec `codecName`, delivered as UTF-8.
    void decodeUtf16(const char* codecName);

    // `observer` is called after every read from the file with the bytes read from it so far, as
    // stored (compressed or not).
    void watchFileReads(std::function<void(std::uint64_t)> observer) { watchFileReads_ = std::move(observer); }

protected:
    int_type underflow() override;

private:
    // Reads until at least `wanted` bytes are unread, or the input ends or fails.
    void fill(std::size_t wanted);
    // Each reads up to `size` bytes into `to` and returns how many; 0 only at the end.
    std::size_t readFile(char* to, std::size_t size);
    std::size_t readDecompressed(char* to, std::size_t size);
    std::size_t readUndecoded(char* to, std::size_t size);
    std::size_t readDecoded(char* to, std::size_t size);
    // Hands the unread bytes over to a new stage and starts delivering what it makes of them.
    std::string_view takeUnread();

    int fd_;
    std::vector<char> buffer_;
    std::unique_ptr<GzipStage> gzip_;
    std::unique_ptr<Utf16Stage> utf16_;
    std::uint64_t fileBytesRead_ = 0;
    std::function<void(std::uint64_t)> watchFileReads_;
    bool fileEnded_ = false;
    bool ended_ = false;
    bool readFailed_ = false;
};

// Looks at the head of the source and sets `input` up to deliver UTF-8 text: a gzip stream
// (first bytes 1F 8B) is decompressed; then UTF-16 text, marked by FF FE or FE FF or recognised
// without a mark by its first bytes (see unmarkedUtf16Codec), is decoded; otherwise a UTF-8
// byte-order mark is stepped over and the bytes are delivered as they are. Tells which of these
// it did.
SourceForm recognizeInputFormat(InputBuffer& input);

// Steps over a UTF-8 byte-order mark at the head of the input; true if there was one.
bool skipByteOrderMark(InputBuffer& input);

// Throws "can't read" and the path if a read of the input failed before its end.
void checkInputRead(const InputBuffer& input, const std::string& path);
