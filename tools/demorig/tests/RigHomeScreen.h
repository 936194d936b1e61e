#pragma once
// The sample pack's home screen in the dashboard's frame (screens sit at
// (0, 112)): the connection icon's ring, the Connect button and their colours.
#include <wx/colour.h>
#include <wx/gdicmn.h>

namespace RigHomeScreen {

inline wxPoint InScreen(int x, int y) { return wxPoint(x, 112 + y); }
const wxPoint kRing = InScreen(200, 26);         // top of the connection icon's ring
const wxPoint kButton = InScreen(200, 344);      // Connect, Cancel and Disconnect
const wxPoint kButtonEdge = InScreen(128, 330);  // inside that button, beside its label
const wxColour kIdle(0xD5, 0xDE, 0xE7);
const wxColour kConnected(0x16, 0x82, 0x73);
const wxColour kEnabled(0x1F, 0xA8, 0x96);
const wxColour kEnabledOver(0x5F, 0xD3, 0xC4);  // an enabled button under the pointer

}  // namespace RigHomeScreen
