#pragma once

#include <exception>

#include "toolkit/TString.h"

namespace Devices {

// A model's configuration cannot be loaded (a required key is missing).
// Thrown only as Toolkit::smart_ptr<DeviceConfigException>; catch that handle.
class DeviceConfigException : public std::exception {
public:
    const TString<char>& message() const { return m_message; }
    const TString<char>& file() const { return m_file; }
    const TString<char>& line() const { return m_line; }
    const TString<char>& function() const { return m_function; }

    [[noreturn]] static void Throw(const TString<char>& message);

private:
    TString<char> m_message;
    TString<char> m_file;
    TString<char> m_line;
    TString<char> m_function;
};

}  // namespace Devices
