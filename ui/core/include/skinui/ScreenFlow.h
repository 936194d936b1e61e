#pragma once

namespace UIKit {

// Where a screen hands the clicks it does not handle itself: the screen
// flow, which lives above the controls and installs its handler here when
// the library loads.
namespace ScreenFlow {

// True when the flow took the event to a transition.
using Handler = bool (*)(int id);

void SetHandler(Handler handler);
// False while no handler is installed.
bool DoEvent(int id);

}  // namespace ScreenFlow
}  // namespace UIKit
