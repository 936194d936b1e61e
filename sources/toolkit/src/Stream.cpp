/*
 * Reads and writes binary data on a file descriptor and keeps an owned byte buffer that can be
 * stored through a stream. Numbers are stored as four bytes, lowest first, whatever the byte order
 * of the machine. Texts and byte blocks are stored as a byte count followed by the content, so
 * reads must follow the order of the writes. Results are status codes, and a failure midway leaves
 * the file position where it stopped.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "toolkit/Bytes.h"
#include "toolkit/Stream.h"
#include "toolkit/UTF8.h"

namespace Toolkit {

namespace {

// Lengths read from a file are not trusted for allocation: a block is read in
// pieces, so memory only grows with bytes that really arrived.
const size_t kReadChunk = 64 * 1024;

// Fills out with exactly n bytes or leaves it empty with its memory released. For n = 150000 the
// pieces are 65536, 65536 and 18928 bytes; for n = 0 readPiece is not called and the result is
// true.
template <class ReadFn>
bool ReadCounted(size_t n, std::vector<unsigned char>& out, ReadFn readPiece) {
    out.clear();
    while (out.size() < n) {
        size_t piece = std::min(kReadChunk, n - out.size());
        size_t at = out.size();
        out.resize(at + piece);
        if (!readPiece(out.data() + at, piece)) {
            out.clear();
            out.shrink_to_fit();
            return false;
        }
    }
    return true;
}

}  // namespace

// Opening does not throw: on failure m_fd stays negative and later reads and writes return
// STREAM_NOT_OPEN. ModeWrite empties an existing file.
FSStream::FSStream(const TString<wchar_t>& path, OpenMode mode) {
    TString<char> native = UTF8::ToUTF8(path);
    int flags = mode == ModeWrite ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
    do {
        m_fd = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
}

FSStream::~FSStream() {
    if (m_fd >= 0) ::close(m_fd);
}

// write may take fewer bytes than asked, so this goes on until all are written or an error occurs.
// A result below n means failure; callers check m_fd beforehand.
size_t FSStream::RawWrite(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(m_fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    return done;
}

size_t FSStream::RawRead(void* data, size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(m_fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        // End of file and a read error both stop the loop, so callers see just a short count.
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

uint32_t FSStream::Write(unsigned int value) {
    if (m_fd < 0) return STREAM_NOT_OPEN;
    // For example, 0x01020304 is stored as 04 03 02 01.
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return RawWrite(b, 4) == 4 ? STREAM_OK : STREAM_WRITE_VALUE_FAILED;
}

uint32_t FSStream::Write(const void* data, unsigned int n) {
    if (m_fd < 0) return STREAM_NOT_OPEN;
    // Checked before the pointer, so a null pointer with zero length is accepted.
    if (n == 0) return STREAM_OK;
    if (data == nullptr) return STREAM_SHORT;
    return RawWrite(data, n) == n ? STREAM_OK : STREAM_SHORT;
}

uint32_t FSStream::Write(const TString<wchar_t>& text) {
    if (m_fd < 0) return STREAM_NOT_OPEN;
    // The byte count must fit in 32 bits: at most 1073741823 characters, which make 4294967292
    // bytes.
    if (text.size() > 0xFFFFFFFFu / 4) return STREAM_WRITE_LENGTH_FAILED;
    const unsigned int length = static_cast<unsigned int>(text.size() * 4);
    if (StreamFailed(Write(length))) return STREAM_WRITE_LENGTH_FAILED;
    // An empty text still leaves its zero count in the file, so the reader stays in step.
    if (length == 0) return STREAM_NOTHING;
    std::vector<unsigned char> bytes;
    bytes.reserve(length);
    // Each character takes four bytes: "Ab" is stored as the count 8, then 41 00 00 00 62 00 00
    // 00.
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        bytes.push_back(static_cast<unsigned char>(c));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
        bytes.push_back(static_cast<unsigned char>(c >> 16));
        bytes.push_back(static_cast<unsigned char>(c >> 24));
    }
    return RawWrite(bytes.data(), bytes.size()) == bytes.size() ? STREAM_OK : STREAM_SHORT;
}

uint32_t FSStream::Read(unsigned int& value) {
    if (m_fd < 0) return STREAM_NOT_OPEN;
    unsigned char b[4];
    if (RawRead(b, 4) != 4) return STREAM_SHORT;
    // The bytes are widened to unsigned before shifting, as a high byte of 0x80 or more shifted by
    // 24 would overflow a signed int. On a short read value is left untouched.
    value = static_cast<unsigned int>(b[0]) | (static_cast<unsigned int>(b[1]) << 8) |
            (static_cast<unsigned int>(b[2]) << 16) | (static_cast<unsigned int>(b[3]) << 24);
    return STREAM_OK;
}

uint32_t FSStream::Read(void* data, unsigned int n) {
    if (m_fd < 0) return STREAM_NOT_OPEN;
    if (n == 0) return STREAM_OK;
    if (data == nullptr) return STREAM_SHORT;
    return RawRead(data, n) == n ? STREAM_OK : STREAM_SHORT;
}

uint32_t FSStream::Read(TString<wchar_t>& text) {
    if (m_fd < 0) return STREAM_NOT_OPEN;
    unsigned int length = 0;
    if (StreamFailed(Read(length))) return STREAM_READ_LENGTH_FAILED;
    if (length == 0) return STREAM_NOTHING;
    // The writer only makes whole characters; anything else is a corrupt file.
    if (length % 4 != 0) return STREAM_SHORT;
    std::vector<unsigned char> bytes;
    if (!ReadCounted(length, bytes, [this](unsigned char* p, size_t n) { return RawRead(p, n) == n; }))
        return STREAM_SHORT;
    TString<wchar_t> result;
    result.reserve(length / 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t c = static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8) |
                     (static_cast<uint32_t>(bytes[i + 2]) << 16) | (static_cast<uint32_t>(bytes[i + 3]) << 24);
        // A zero character ends the text early, but the whole block has been consumed, so the next
        // read starts at the next item.
        if (c == 0) break;
        result.push_back(static_cast<wchar_t>(c));
    }
    // The caller's text changes only here; the other returns, STREAM_NOTHING included, leave it as
    // it was.
    text.swap(result);
    return STREAM_OK;
}

uint32_t FSStream::Length() const {
    // A result of 0 can mean an empty file, a stream that is not open or a failed fstat.
    if (m_fd < 0) return 0;
    struct stat st;
    if (::fstat(m_fd, &st) != 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
}

// ---------------------------------------------------------------------------

Bytes::Bytes(const unsigned char* data, unsigned int n) { SetBytes(data, n); }

Bytes::~Bytes() { Release(); }

void Bytes::Release() {
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}

// Null or empty input is refused and the old content stays, so this cannot be used to clear the
// buffer.
bool Bytes::SetBytes(const unsigned char* data, unsigned int n) {
    if (data == nullptr || n == 0) return false;
    auto* copy = new unsigned char[n];
    // Copied before Release, so data may point into the current buffer, and a failed allocation
    // leaves the old content intact.
    std::copy(data, data + n, copy);
    Release();
    m_data = copy;
    m_size = n;
    return true;
}

bool Bytes::GetBytes(unsigned char** out, unsigned int* n) const {
    if (m_size == 0 || out == nullptr || n == nullptr) return false;
    auto* copy = new unsigned char[m_size];
    std::copy(m_data, m_data + m_size, copy);
    // The old array of the caller is deleted, so *out must be null or come from new[]. The caller
    // owns the new copy and frees it with delete[].
    delete[] *out;
    *out = copy;
    *n = m_size;
    return true;
}

// An empty buffer is stored as a zero count and gives STREAM_NOTHING. A failed write of either
// part is reported as STREAM_NOT_OPEN, whatever the stream returned.
uint32_t Bytes::Serialize(IStream& stream) const {
    if (m_size == 0) return StreamFailed(stream.Write(0u)) ? STREAM_NOT_OPEN : STREAM_NOTHING;
    if (StreamFailed(stream.Write(m_size))) return STREAM_NOT_OPEN;
    if (StreamFailed(stream.Write(static_cast<const void*>(m_data), m_size))) return STREAM_NOT_OPEN;
    return STREAM_OK;
}

uint32_t Bytes::Deserialize(IStream& stream) {
    unsigned int count = 0;
    if (StreamFailed(stream.Read(count))) return STREAM_SHORT;  // buffer left as it was
    // Once the count has been read the old content is gone, even if the block itself then fails to
    // arrive.
    Release();
    if (count == 0) return STREAM_OK;
    std::vector<unsigned char> bytes;
    auto piece = [&stream](unsigned char* p, size_t n) {
        // ReadCounted asks for at most kReadChunk bytes at a time, so the cast to unsigned int
        // loses nothing.
        return !StreamFailed(stream.Read(static_cast<void*>(p), static_cast<unsigned int>(n)));
    };
    // A count larger than the stream holds fails once the stream runs dry.
    if (!ReadCounted(count, bytes, piece)) return STREAM_SHORT;  // buffer left empty
    // Allocated after the whole block has arrived, so a false count cannot cause a large
    // allocation here. m_size is set last and stays 0 until the data is in place.
    m_data = new unsigned char[count];
    std::copy(bytes.begin(), bytes.end(), m_data);
    m_size = count;
    return STREAM_OK;
}

}  // namespace Toolkit
