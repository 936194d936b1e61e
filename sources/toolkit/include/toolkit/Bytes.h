#pragma once

#include "toolkit/Stream.h"

namespace Toolkit {

// An owned byte buffer that writes itself as a 32-bit count and the bytes.
class Bytes : public ISerialize {
public:
    Bytes() = default;
    Bytes(const unsigned char* data, unsigned int n);
    ~Bytes() override;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    // Stores a copy; false (and no change) for a null pointer or a zero count.
    bool SetBytes(const unsigned char* data, unsigned int n);
    // Gives the caller a new array copy (released with delete[]); false when empty.
    bool GetBytes(unsigned char** out, unsigned int* n) const;
    unsigned int GetSize() const { return m_size; }

    uint32_t Serialize(IStream& stream) const override;
    uint32_t Deserialize(IStream& stream) override;

private:
    void Release();

    unsigned char* m_data = nullptr;  // null exactly when m_size is 0
    unsigned int m_size = 0;
};

}  // namespace Toolkit
