/*
 * Defines how records are turned into bytes and back. A record implements ISerialize and moves its
 * fields through the abstract IStream, so it does not know where the bytes go; FSStream is the
 * implementation that works on a file descriptor. A Serializer joins the two: it passes its own
 * stream to the record and returns the record's result code unchanged. The output and input
 * serializers differ only in the open mode they fix at construction.
 */
#pragma once

#include <cstdint>

#include "toolkit/TString.h"

namespace Toolkit {

// Result codes of streams and records. Callers test only the failure bit.
enum StreamResult : uint32_t {
    STREAM_OK = 0x00000000u,
    STREAM_NOTHING = 0x01000000u,  // an empty string or buffer: counts as success
    STREAM_FAILURE_BIT = 0x10000000u,
    STREAM_WRITE_VALUE_FAILED = 0x10000000u,
    STREAM_NOT_OPEN = 0x10000002u,
    STREAM_SHORT = 0x10000003u,
    STREAM_WRITE_LENGTH_FAILED = 0x10000005u,
    STREAM_READ_LENGTH_FAILED = 0x10000006u,
};

// Tests one bit, so STREAM_SHORT (0x10000003) counts as failed while STREAM_NOTHING (0x01000000)
// does not. Comparing with STREAM_OK instead would turn an empty string into an error.
inline bool StreamFailed(uint32_t code) { return (code & STREAM_FAILURE_BIT) != 0; }

class IStream {
public:
    virtual ~IStream() = default;
    virtual uint32_t Write(const TString<wchar_t>& text) = 0;
    virtual uint32_t Write(unsigned int value) = 0;
    virtual uint32_t Write(const void* data, unsigned int n) = 0;
    virtual uint32_t Read(TString<wchar_t>& text) = 0;
    virtual uint32_t Read(unsigned int& value) = 0;
    virtual uint32_t Read(void* data, unsigned int n) = 0;
    virtual uint32_t Length() const = 0;
};

// Deserialize must read the same fields in the same order as Serialize wrote them: the FSStream
// format carries no tags that would show a mismatch.
class ISerialize {
public:
    virtual ~ISerialize() = default;
    virtual uint32_t Serialize(IStream& stream) const = 0;
    virtual uint32_t Deserialize(IStream& stream) = 0;
};

// A file in the little-endian record format: 32-bit values LSB first, wide
// strings as a byte length then UTF-32LE, no header and no padding.
class FSStream : public IStream {
public:
    enum OpenMode { ModeRead = 0, ModeWrite = 1 };

    FSStream(const TString<wchar_t>& path, OpenMode mode);
    ~FSStream() override;
    FSStream(const FSStream&) = delete;
    FSStream& operator=(const FSStream&) = delete;

    uint32_t Write(const TString<wchar_t>& text) override;
    uint32_t Write(unsigned int value) override;
    uint32_t Write(const void* data, unsigned int n) override;
    uint32_t Read(TString<wchar_t>& text) override;
    uint32_t Read(unsigned int& value) override;
    uint32_t Read(void* data, unsigned int n) override;
    uint32_t Length() const override;

    // Descriptor 0 is valid, so -1 marks the state without a file.
    bool IsOpened() const { return m_fd >= 0; }

private:
    size_t RawWrite(const void* data, size_t n);
    size_t RawRead(void* data, size_t n);

    int m_fd = -1;
};

class Serializer {
public:
    virtual ~Serializer() = default;
    virtual IStream& GetStream() const = 0;

    uint32_t Serialize(const ISerialize& record) const { return record.Serialize(GetStream()); }
    uint32_t Deserialize(ISerialize& record) { return record.Deserialize(GetStream()); }
};

class FSSerializer : public Serializer {
public:
    enum OpenMode { ModeRead = FSStream::ModeRead, ModeWrite = FSStream::ModeWrite };

    FSSerializer(const TString<wchar_t>& path, OpenMode mode)
        : m_stream(path, static_cast<FSStream::OpenMode>(mode)) {}
    IStream& GetStream() const override { return m_stream; }

private:
    // Mutable because GetStream is const in the base class, yet reading and writing need a
    // non-const stream.
    mutable FSStream m_stream;
};

class FSOutputSerializer : public FSSerializer {
public:
    explicit FSOutputSerializer(const TString<wchar_t>& path) : FSSerializer(path, FSSerializer::ModeWrite) {}
};

class FSInputSerializer : public FSSerializer {
public:
    explicit FSInputSerializer(const TString<wchar_t>& path) : FSSerializer(path, FSSerializer::ModeRead) {}
};

}  // namespace Toolkit
