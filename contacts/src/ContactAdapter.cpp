/*
 * Finds the back-end library for a contact store and hands out the first store it offers. For a
 * device, the model's settings name the file pattern and the entry point; for a desktop address
 * book the pattern depends on the PimType and the entry point is fixed. Both ways lead through a
 * short-lived loader that searches the plug-in directory, and a null store is the answer when
 * nothing suitable is found.
 */
#include "phonebook/ContactAdapter.h"

#include "handset/Device.h"
#include "toolkit/PathManager.h"
#include "toolkit/PluginLoader.h"

namespace Contacts {

using Toolkit::smart_ptr;

const wchar_t* const ContactPimAdapterPluginLoader::c_entry = L"GetContactsAdapter";

ContactAdapter::ContactAdapter() = default;
ContactAdapter::~ContactAdapter() = default;

// A failed initialization gives null, so callers have to test the result before using it.
smart_ptr<ContactsCaps> ContactAdapter::GetCaps() {
    if (CheckInit() != Data::DATA_ADAPTER_OK) return smart_ptr<ContactsCaps>();
    return m_caps;
}

// The text is ignored and the limit returned as given, whereas PhonebookText reduces it for text
// outside the GSM alphabet, from 16 to 7 for example.
unsigned int ContactAdapter::GetMaximumSupportedLengthForData(const TString<wchar_t>&, unsigned int maxLength) const {
    return maxLength;
}

TString<wchar_t> ContactAdapter::GetPimPattern(PimType type) {
    switch (type) {
        case PIM_TYPE_0: return L"*OutlookContactsAdapter*";
        case PIM_TYPE_1: return L"*VistaContactsAdapter.*";
        case PIM_TYPE_2: return L"*MacOSContactsAdapter*";
    }
    // A type without a pattern yields an empty one, which LoadPlugin takes as "no such store"
    // before any directory is searched.
    return TString<wchar_t>();
}

smart_ptr<ContactAdapter> ContactAdapter::CreateInstance(smart_ptr<Devices::Device> device, bool deviceBook) {
    if (!device.IsValid()) return smart_ptr<ContactAdapter>();
    const Detection::Features needed = deviceBook ? c_deviceBookFeature : c_simBookFeature;
    // Every needed bit must be present, not just one: with needed 6 and features 2 the result is
    // 2, so no store is made.
    if ((device->GetFeatures() & needed) != needed) return smart_ptr<ContactAdapter>();
    return LoadPlugin(*device, deviceBook);
}

smart_ptr<ContactAdapter> ContactAdapter::LoadPlugin(Devices::Device& device, bool deviceBook) {
    ContactAdapterPluginLoader loader(device, deviceBook);
    const std::vector<ContactAdapterHandle>& stores = loader.GetPlugins();
    // The list belongs to the local loader, so the handle is copied out before the loader goes.
    // When several stores are offered, the first one is used.
    return stores.empty() ? smart_ptr<ContactAdapter>() : stores.front();
}

smart_ptr<ContactAdapter> ContactAdapter::CreateInstance(PimType type) { return LoadPlugin(type); }

smart_ptr<ContactAdapter> ContactAdapter::LoadPlugin(PimType type) {
    TString<wchar_t> pattern = GetPimPattern(type);
    if (pattern.empty()) return smart_ptr<ContactAdapter>();
    // The loader takes its argument by reference and so needs a variable; address-book back-ends
    // are loaded with 0.
    int argument = 0;
    ContactPimAdapterPluginLoader loader(pattern, argument);
    const std::vector<ContactAdapterHandle>& stores = loader.GetPlugins();
    return stores.empty() ? smart_ptr<ContactAdapter>() : stores.front();
}

namespace {
// Without a path manager the path is empty, and both loaders then stay without plug-ins instead of
// searching an unnamed directory.
TString<wchar_t> PluginsPath() {
    smart_ptr<Toolkit::PathManager> paths = Toolkit::PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationPluginsPath() : TString<wchar_t>();
}
}  // namespace

ContactAdapterPluginLoader::ContactAdapterPluginLoader(Devices::Device& device, bool deviceBook)
    : ContactAdapterPluginLoader(device, deviceBook, PluginsPath()) {}

ContactAdapterPluginLoader::ContactAdapterPluginLoader(Devices::Device& device, bool deviceBook,
                                                       const TString<wchar_t>& directory) {
    const Devices::ContactsSettings& settings = device.GetParameters().GetContactsSettings();
    const TString<wchar_t>& pattern = deviceBook ? settings.GetDevicePluginLib() : settings.GetSimPluginLib();
    // A model that names no back-end would match every file of the directory.
    if (directory.empty() || pattern.empty() || settings.GetPluginEntry().empty()) return;
    Toolkit::IPluginLoader<ContactAdapter, Devices::Device> loader(pattern, settings.GetPluginEntry(), device,
                                                                  directory);
    // The handles are copied into the member because the toolkit loader ends with this
    // constructor.
    m_plugins = loader.GetPlugins();
}

const std::vector<ContactAdapterHandle>& ContactAdapterPluginLoader::GetPlugins() const { return m_plugins; }

ContactPimAdapterPluginLoader::ContactPimAdapterPluginLoader(TString<wchar_t>& pattern, int& argument)
    : ContactPimAdapterPluginLoader(pattern, argument, PluginsPath()) {}

ContactPimAdapterPluginLoader::ContactPimAdapterPluginLoader(TString<wchar_t>& pattern, int& argument,
                                                             const TString<wchar_t>& directory) {
    // Only the directory is tested here; LoadPlugin has already turned away an empty pattern.
    if (directory.empty()) return;
    Toolkit::IPluginLoader<ContactAdapter, int> loader(pattern, c_entry, argument, directory);
    m_plugins = loader.GetPlugins();
}

// The reference is good only as long as this loader exists; an empty list is the one sign that
// nothing was loaded.
const std::vector<ContactAdapterHandle>& ContactPimAdapterPluginLoader::GetPlugins() const { return m_plugins; }

}  // namespace Contacts
