#pragma once

#include "toolkit/TString.h"

namespace Toolkit {

// Can this computer reach the internet right now? A plain TCP connection to a
// well-known web server; nothing is sent.
class Network {
public:
    static bool TestNetwork();

    // The server asked. Tests and the demo point it at a local listener.
    static void SetTestServer(const TString<char>& host, unsigned short port);
    static TString<char> GetTestHost();
    static unsigned short GetTestPort();

    static const char* const c_defaultHost;  // "www.example.com"
    static constexpr unsigned short c_defaultPort = 80;
    static constexpr unsigned c_timeoutMs = 2000;
};

}  // namespace Toolkit
