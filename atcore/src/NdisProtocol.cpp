/*
 * Decodes the fixed record that NdisTransport reads: byte 0 is the state, and the 32-bit received
 * and sent counts start at bytes 4 and 8.
 */
#include "atcore/NdisProtocol.h"

#include <cstring>

#include "atcore/NdisTransport.h"

namespace ComCore {

bool NdisProtocol::GetConnectedState(NdisConnectedState& state) {
    unsigned char record[NdisTransport::RecordSize] = {};
    unsigned count = 0;
    // On a failed read the caller's state is left as it was.
    if (!Read(record, sizeof(record), count, 0)) return false;
    state = record[0] != 0 ? NdisStateConnected : NdisStateDisconnected;
    return true;
}

bool NdisProtocol::GetStats(unsigned long long& received, unsigned long long& sent) {
    // Cleared first, so a failed read leaves both counts at 0.
    received = 0;
    sent = 0;
    unsigned char record[NdisTransport::RecordSize] = {};
    unsigned count = 0;
    if (!Read(record, sizeof(record), count, 0)) return false;
    uint32_t rx = 0, tx = 0;
    std::memcpy(&rx, record + 4, 4);
    std::memcpy(&tx, record + 8, 4);
    received = rx;
    sent = tx;
    return true;
}

}  // namespace ComCore
