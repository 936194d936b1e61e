#pragma once

namespace UIKit {

// How a screen change is shown. Opening with one value, a delegate goes
// back with the opposite one (1 with 2, 3 with 4).
enum Animation {
    AnimationNone = 0,
    AnimationSlideLeft = 1,
    AnimationSlideRight = 2,
    AnimationSlideUp = 3,   // opens a modal screen
    AnimationSlideDown = 4  // closes it
};

}  // namespace UIKit
