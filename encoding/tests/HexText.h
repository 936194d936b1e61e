#pragma once

#include <string>

#include "toolkit/TString.h"

namespace CodecTest {

// PDU hex text as written in the tests, with blanks between fields, made solid.
inline TString<char> Hex(const std::string& spaced) {
    TString<char> s;
    for (char c : spaced) {
        if (c != ' ') s.push_back(c);
    }
    return s;
}

}  // namespace CodecTest
