#pragma once

#include "toolkit/Stream.h"

namespace TestSupport {

// Passes the first `allowed` operations to the inner stream, then fails every
// later one the way a file stream fails: a write with 0x10000000 (a text
// write with 0x10000005), a read with 0x10000003.
class FaultyStream : public Toolkit::IStream {
public:
    FaultyStream(Toolkit::IStream& inner, unsigned allowed) : m_inner(inner), m_allowed(allowed) {}

    uint32_t Write(const TString<wchar_t>& text) override {
        return Pass() ? m_inner.Write(text) : Toolkit::STREAM_WRITE_LENGTH_FAILED;
    }
    uint32_t Write(unsigned int value) override {
        return Pass() ? m_inner.Write(value) : Toolkit::STREAM_WRITE_VALUE_FAILED;
    }
    uint32_t Write(const void* data, unsigned int n) override {
        return Pass() ? m_inner.Write(data, n) : Toolkit::STREAM_SHORT;
    }
    uint32_t Read(TString<wchar_t>& text) override { return Pass() ? m_inner.Read(text) : Toolkit::STREAM_SHORT; }
    uint32_t Read(unsigned int& value) override { return Pass() ? m_inner.Read(value) : Toolkit::STREAM_SHORT; }
    uint32_t Read(void* data, unsigned int n) override { return Pass() ? m_inner.Read(data, n) : Toolkit::STREAM_SHORT; }
    uint32_t Length() const override { return m_inner.Length(); }

    unsigned Operations() const { return m_operations; }

private:
    bool Pass() { return m_operations++ < m_allowed; }

    Toolkit::IStream& m_inner;
    unsigned m_allowed;
    unsigned m_operations = 0;
};

}  // namespace TestSupport
