// The file's exports: the plug-in object's factory and the library module,
// registered while the file is mapped.
#include "smsui/Plugin.h"

SKINUI_PLUGIN_ENTRY(UISMS, UISMS::LibModule, new UISMS::SMS())
