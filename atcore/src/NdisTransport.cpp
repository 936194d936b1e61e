/*
 * Reports a network interface's state and traffic as a small record, built afresh from getifaddrs
 * on each Read. Open and Close only count users and hold no system handle, and Write is refused.
 */
#include "atcore/NdisTransport.h"

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstring>

#include "toolkit/UTF8.h"

namespace ComCore {

Toolkit::smart_ptr<ITransport> NdisTransport::CreateInstance(const TString<wchar_t>& interfaceName) {
    return Toolkit::smart_ptr<ITransport>(new PosixNdisTransport(interfaceName));
}

bool NdisTransport::Open() {
    // Nested opens only raise the count; with two opens, the first Close leaves 1 and the second
    // reaches DoClose.
    if (m_openCount > 0) {
        ++m_openCount;
        return true;
    }
    // Clears a cancel left from an earlier session, which would otherwise make Read fail with
    // Canceled.
    ResetIO();
    if (!DoOpen()) return false;
    m_openCount = 1;
    return true;
}

bool NdisTransport::Close() {
    if (m_openCount == 0) return true;
    if (--m_openCount == 0) return DoClose();
    return true;
}

bool PosixNdisTransport::DoOpen() {
    m_lastError.SetError(NoError);
    return true;
}

bool PosixNdisTransport::DoClose() {
    m_lastError.SetError(NoError);
    return true;
}

bool PosixNdisTransport::Write(unsigned char const*, unsigned, unsigned) {
    m_lastError.SetError(NotSupported);
    return false;
}

bool PosixNdisTransport::Read(unsigned char* buffer, unsigned length, unsigned& count, unsigned) {
    count = 0;
    if (IsIOCanceled()) {
        m_lastError.SetError(Canceled);
        return false;
    }
    if (length < RecordSize) {
        m_lastError.SetError(BufferTooSmall);
        return false;
    }
    // The record starts as down with zero counts, so the paths below that find no usable
    // statistics can return it as it is. Bytes 1 to 3 are not written.
    uint32_t received = 0, sent = 0;
    buffer[0] = 0;
    std::memcpy(buffer + 4, &received, 4);
    std::memcpy(buffer + 8, &sent, 4);

    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        m_lastError.SetError(SystemError);
        return false;
    }
    const TString<char> name = Toolkit::UTF8::ToUTF8(m_portPath);
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_name == nullptr || name.compareNoCase(TString<char>(it->ifa_name)) != 0) continue;
        // The first entry of that name decides; statistics come with the link-level entry.
        bool hasStats = it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_PACKET && it->ifa_data != nullptr;
        // An interface that is down, or whose first entry lacks statistics, still reads
        // successfully but keeps the zero record.
        if ((it->ifa_flags & IFF_UP) && hasStats) {
            const auto* stats = static_cast<const rtnl_link_stats*>(it->ifa_data);
            received = stats->rx_bytes;
            sent = stats->tx_bytes;
            buffer[0] = 1;
            std::memcpy(buffer + 4, &received, 4);
            std::memcpy(buffer + 8, &sent, 4);
        }
        // The statistics were copied out above, as they live in the list freed here.
        freeifaddrs(list);
        count = RecordSize;
        DumpStream(buffer, length, false);
        m_lastError.SetError(NoError);
        return true;
    }
    // An unknown interface name is not an error: the caller gets a full zero record, which
    // NdisProtocol reports as disconnected.
    freeifaddrs(list);
    count = RecordSize;
    m_lastError.SetError(NoError);
    return true;
}

}  // namespace ComCore
