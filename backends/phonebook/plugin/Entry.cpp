// The entry of the SIM phonebook back-end.
#include "contactsat/ATContacts.h"

extern "C" __attribute__((visibility("default"))) bool GetContactsAdapter(
    Toolkit::smart_ptr<Contacts::ContactAdapter>& adapter, Devices::Device& device) {
    adapter = new Contacts::DeviceSimContactsAdapter(device);
    return true;
}
