/*
 * Pulls bytes from a descriptor into one fixed buffer on demand. Every refill goes through fill,
 * which calls the outermost stage; each stage asks the one beneath it for more, down to readFile,
 * and a return of 0 travels back up as the end. recognizeInputFormat peeks at the head and inserts
 * the stages, gzip before UTF-16, handing each the bytes already buffered. A failure also looks
 * like an end to the reader, so checkInputRead has to be asked once the input has been consumed.
 */
#include "run/input.h"

#include "rules/messages.h"
#include "run/utf16.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_view_literals;

namespace {

// Large enough that a read, an inflate or a decode call is rare next to the work on the lines.
constexpr std::size_t bufferSize = 1 << 18;

} // namespace

struct GzipStage {
    z_stream stream{};
    std::vector<char> input = std::vector<char>(bufferSize);
    // False between members: at the end of the file the stream is then complete.
    bool inMember = true;
    // Set at a zero byte after a member: tools that pad files to a block size write zero bytes
    // after the last member, and nothing but zero bytes may follow.
    bool inPadding = false;

    GzipStage()
    {
        // Adding 16 to the window bits makes zlib accept only the gzip wrapper, with its header
        // and checksum.
        if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
    }
    ~GzipStage() { inflateEnd(&stream); }
    // A copy would share zlib's internal state, and both destructors would free it.
    GzipStage(const GzipStage&) = delete;
    GzipStage& operator=(const GzipStage&) = delete;
};

struct Utf16Stage {
    Utf16Decoding decoding;
    std::vector<char> input = std::vector<char>(bufferSize);
    // Kept from chunk to chunk, so that its memory is reused.
    std::string output;
    // Bytes of `output` before this offset have been delivered; the stage needs new input when it
    // equals the size.
    std::size_t outputTaken = 0;
    bool finished = false;
};

int openInputFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw cantRead(path);
    struct stat status {};
    // Opening a directory for reading succeeds, so it has to be turned away here; no owner exists
    // yet, hence the explicit close.
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw cantRead(path);
    }
    return fd;
}

InputBuffer::InputBuffer(int fd) : fd_(fd), buffer_(bufferSize)
{
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

// Defined here, where both stage types are complete, as their unique_ptr members need for
// deletion.
InputBuffer::~InputBuffer()
{
    ::close(fd_);
}

std::size_t InputBuffer::readFile(char* to, std::size_t size)
{
    while (!fileEnded_) {
        const ssize_t got = ::read(fd_, to, size);
        if (got > 0) {
            fileBytesRead_ += static_cast<std::uint64_t>(got);
            if (watchFileReads_)
                watchFileReads_(fileBytesRead_);
            return static_cast<std::size_t>(got);
        }
        if (got == 0) {
            fileEnded_ = true;
        } else if (errno != EINTR) {
            // Latched, so later calls return 0 without touching the descriptor again; an
            // interrupted read is simply retried.
            fileEnded_ = true;
            readFailed_ = true;
        }
    }
    return 0;
}

std::size_t InputBuffer::readDecompressed(char* to, std::size_t size)
{
    GzipStage& gzip = *gzip_;
    z_stream& stream = gzip.stream;
    stream.next_out = reinterpret_cast<Bytef*>(to);
    stream.avail_out = static_cast<uInt>(size);
    // Goes round until something is produced, because a header, an empty member or a trailer uses
    // up input without giving output, and returning 0 would mean the end.
    while (stream.avail_out == size) {
        if (stream.avail_in == 0) {
            const std::size_t got = readFile(gzip.input.data(), gzip.input.size());
            if (got == 0) {
                // A member cut short is a damaged file, not an end.
                if (gzip.inMember)
                    readFailed_ = true;
                return 0;
            }
            stream.next_in = reinterpret_cast<Bytef*>(gzip.input.data());
            stream.avail_in = static_cast<uInt>(got);
        }
        // More bytes after a member's end must be another member, which inflate checks, or
        // padding.
        if (!gzip.inMember) {
            if (gzip.inPadding || stream.next_in[0] == 0) {
                gzip.inPadding = true;
                // Checks the rest of this chunk, and each later chunk in full, since `inPadding`
                // stays set.
                if (std::any_of(stream.next_in, stream.next_in + stream.avail_in, [](Bytef b) { return b != 0; })) {
                    readFailed_ = true;
                    return 0;
                }
                stream.avail_in = 0;
                continue;
            }
            // Keeps next_in and avail_in, so the next member starts right where the last one
            // stopped.
            inflateReset(&stream);
            gzip.inMember = true;
        }
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            gzip.inMember = false;
        } else if (status == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            readFailed_ = true;
            return 0;
        }
    }
    return size - stream.avail_out;
}

std::size_t InputBuffer::readUndecoded(char* to, std::size_t size)
{
    return gzip_ ? readDecompressed(to, size) : readFile(to, size);
}

std::size_t InputBuffer::readDecoded(char* to, std::size_t size)
{
    Utf16Stage& utf16 = *utf16_;
    // A chunk can decode to nothing, such as a single byte held back as half a unit, so this loops
    // until there is text or the end.
    while (utf16.outputTaken == utf16.output.size()) {
        if (utf16.finished)
            return 0;
        const std::size_t got = readUndecoded(utf16.input.data(), utf16.input.size());
        // The end is noted before the leftovers are flushed: a stray last byte becomes the three
        // bytes EF BF BD, delivered by this call, and the next call returns 0.
        utf16.finished = got == 0;
        utf16.output.clear();
        utf16.outputTaken = 0;
        if (utf16.finished)
            finishUtf16Decoding(utf16.decoding, utf16.output);
        else
            appendUtf8FromUtf16(utf16.decoding, utf16.input.data(), got, utf16.output);
    }
    const std::size_t count = std::min(size, utf16.output.size() - utf16.outputTaken);
    std::memcpy(to, utf16.output.data() + utf16.outputTaken, count);
    utf16.outputTaken += count;
    return count;
}

void InputBuffer::fill(std::size_t wanted)
{
    // `wanted` must not exceed `bufferSize`: a full buffer leaves no space, and a read of zero
    // bytes would count as the end.
    std::size_t unread = static_cast<std::size_t>(egptr() - gptr());
    if (unread >= wanted || ended_)
        return;
    // Moving the unread bytes to the front invalidates views that peek returned earlier.
    std::memmove(buffer_.data(), gptr(), unread);
    while (unread < wanted && !ended_) {
        char* const to = buffer_.data() + unread;
        const std::size_t space = buffer_.size() - unread;
        const std::size_t got = utf16_ ? readDecoded(to, space) : readUndecoded(to, space);
        unread += got;
        ended_ = got == 0;
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + unread);
}

InputBuffer::int_type InputBuffer::underflow()
{
    fill(1);
    // to_int_type keeps a byte FF distinct from eof.
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

std::string_view InputBuffer::peek(std::size_t size)
{
    fill(size);
    return std::string_view(gptr(), std::min(size, static_cast<std::size_t>(egptr() - gptr())));
}

bool InputBuffer::startsWith(std::string_view prefix)
{
    return peek(prefix.size()) == prefix;
}

bool InputBuffer::skipPrefix(std::string_view prefix)
{
    if (!startsWith(prefix))
        return false;
    gbump(static_cast<int>(prefix.size()));
    return true;
}

std::string_view InputBuffer::takeUnread()
{
    // The view still points into `buffer_`, so the caller must copy or decode it before the next
    // fill.
    const std::string_view unread(gptr(), static_cast<std::size_t>(egptr() - gptr()));
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    // A short source may have been read to its end while peeking; without this, fill would never
    // ask the new stage for what it holds.
    ended_ = false;
    return unread;
}

void InputBuffer::decompressGzip()
{
    gzip_ = std::make_unique<GzipStage>();
    const std::string_view unread = takeUnread();
    // Fits, because both buffers are `bufferSize` bytes long.
    std::memcpy(gzip_->input.data(), unread.data(), unread.size());
    gzip_->stream.next_in = reinterpret_cast<Bytef*>(gzip_->input.data());
    gzip_->stream.avail_in = static_cast<uInt>(unread.size());
}

void InputBuffer::decodeUtf16(const char* codecName)
{
    utf16_ = std::make_unique<Utf16Stage>();
    utf16_->decoding = startUtf16Decoding(codecName);
    const std::string_view unread = takeUnread();
    appendUtf8FromUtf16(utf16_->decoding, unread.data(), unread.size(), utf16_->output);
}

SourceForm recognizeInputFormat(InputBuffer& input)
{
    // Comes first so that the checks below see the decompressed bytes; one gzip layer is removed.
    if (input.startsWith("\x1F\x8B"sv))
        input.decompressGzip();
    // A mark is consumed before decoding starts: from FF FE 41 00, only 41 00 reaches the decoder,
    // giving "A".
    const char* const codec = input.skipPrefix("\xFF\xFE"sv)   ? "UTF-16LE"
                              : input.skipPrefix("\xFE\xFF"sv) ? "UTF-16BE"
                                                               : unmarkedUtf16Codec(input.peek(unmarkedUtf16Head));
    if (codec != nullptr) {
        input.decodeUtf16(codec);
        return SourceForm::utf16;
    }
    return skipByteOrderMark(input) ? SourceForm::utf8ByteOrderMark : SourceForm::plain;
}

bool skipByteOrderMark(InputBuffer& input)
{
    return input.skipPrefix("\xEF\xBB\xBF"sv);
}

void checkInputRead(const InputBuffer& input, const std::string& path)
{
    if (input.readFailed())
        throw cantRead(path);
}
