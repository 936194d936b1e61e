#pragma once

#include <vector>

namespace UIKit {

// One button of a tool bar for the layout: its width, and whether it is a
// spacer that takes a share of the free width.
struct ToolBarSlot {
    unsigned int width = 0;
    bool spacer = false;
};

// Where each button goes: edge to edge from the left, spacers sharing the
// free width in equal whole shares (the remainder stays empty at the right).
// When the fixed buttons fill the bar or more, spacers get no width.
struct ToolBarPlace {
    int x = 0;
    unsigned int width = 0;
};
std::vector<ToolBarPlace> LayOutToolBar(const std::vector<ToolBarSlot>& slots, unsigned int barWidth);

}  // namespace UIKit
