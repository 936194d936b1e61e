// The file's exports: the plug-in object's factory and the library module,
// registered while the file is mapped.
#include "connectui/IConnect.h"
#include "skinui/PluginTable.h"

SKINUI_PLUGIN_ENTRY(InternetConnect, UIIConnect::LibModule, new UIIConnect::IConnect(L"iconnect"))
