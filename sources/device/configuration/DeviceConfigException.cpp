/*
 * Throws a smart_ptr to the exception, which handlers must catch as such; the recorded file and
 * line are this function's, not the caller's.
 */
#include "handset/DeviceConfigException.h"

#include "toolkit/SmartPtr.h"

namespace Devices {

void DeviceConfigException::Throw(const TString<char>& message) {
    DeviceConfigException* e = new DeviceConfigException();
    e->m_message = message;
    e->m_file = __FILE__;
    e->m_line = TString<char>(static_cast<unsigned int>(__LINE__));
    e->m_function = "Throw";
    throw Toolkit::smart_ptr<DeviceConfigException>(e);
}

}  // namespace Devices
