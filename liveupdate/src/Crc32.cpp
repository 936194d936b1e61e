/*
 * Computes the reflected CRC-32 (polynomial 0xEDB88320) of a file in buffered reads, from a
 * 256-entry table built with each object; Updater::CheckCRC compares the result with the
 * description's "crc" value.
 */
#include "autoupd/Crc32.h"

#include <fstream>
#include <vector>

#include "toolkit/UTF8.h"

namespace LiveUpdateLib {

Crc32::Crc32() : m_table(new unsigned long long[256]) {
    for (unsigned long long i = 0; i < 256; ++i) {
        unsigned long long v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xEDB88320ULL : v >> 1;
        m_table.Get()[i] = v;
    }
}

void Crc32::CalcCrc32(unsigned char byte, unsigned long long& crc) const {
    crc = (crc >> 8) ^ m_table.Get()[(crc ^ byte) & 0xFF];
}

int Crc32::FileCrc32Streams(const TString<wchar_t>& path, unsigned long long& crc) const {
    if (path.empty()) return 2;
    std::ifstream in(std::string(Toolkit::UTF8::ToUTF8(path)), std::ios::binary);
    if (!in.is_open()) return 2;
    try {
        // A read error throws and returns 1; otherwise it would pass for the end of the file and
        // give the checksum of a part.
        in.exceptions(std::ios::badbit);
        crc = 0xFFFFFFFFULL;
        std::vector<char> buffer(c_uBufferSize);
        for (;;) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            std::streamsize n = in.gcount();
            if (n <= 0) break;
            for (std::streamsize i = 0; i < n; ++i) CalcCrc32(static_cast<unsigned char>(buffer[i]), crc);
        }
        in.close();
        // Inverting the 64-bit value also sets its upper half, hence the mask; an empty file gives
        // 0.
        crc = ~crc & 0xFFFFFFFFULL;
    } catch (...) {
        return 1;
    }
    return 0;
}

}  // namespace LiveUpdateLib
