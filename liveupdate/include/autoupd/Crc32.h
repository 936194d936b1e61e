#pragma once

#include <cstdint>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace LiveUpdateLib {

// CRC-32 of ISO 3309 / IEEE 802.3 (the one zlib computes).
class Crc32 {
public:
    static constexpr unsigned c_uBufferSize = 4096;

    Crc32();
    void CalcCrc32(unsigned char byte, unsigned long long& crc) const;
    // 0 on success, 2 when the path is empty or cannot be opened, 1 when reading failed.
    int FileCrc32Streams(const TString<wchar_t>& path, unsigned long long& crc) const;

private:
    Toolkit::smart_ptr<unsigned long long, Toolkit::smart_ptr_array_policy> m_table;
};

}  // namespace LiveUpdateLib
