#pragma once

#include "atcore/Protocol.h"

namespace ComCore {

// Hands the port to another program: opening it closes the parent (the port
// is released when that was the last holder), closing it opens the parent again.
class DialupProtocol : public IProtocol {
public:
    DialupProtocol() = default;

    bool Open() override;
    bool Close() override;
    bool Write(unsigned char const*, unsigned, unsigned) override { return false; }
    bool Read(unsigned char*, unsigned, unsigned& count, unsigned) override {
        count = 0;
        return false;
    }
};

}  // namespace ComCore
