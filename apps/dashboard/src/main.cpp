// mobiledash: the desktop dashboard of the USB modem.
#include "dashboard/DashboardApp.h"

UIKIT_IMPLEMENT_APP(UIQuenty::App)
