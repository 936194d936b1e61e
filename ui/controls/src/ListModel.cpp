/*
 * Computes the vertical placement of list rows under a scroll offset and tests row text against a
 * filter, using nothing but the arguments.
 */
#include "skinui/ListModel.h"

namespace UIKit {

// Rows that fail the filter take no space and do not flip the alternate colour. Heights 20, 30, 40
// with the second filtered out and offset 10 give y -10 and 10, and a content height of 60. Rows
// beyond the end of passes count as passing.
unsigned int StackRows(const std::vector<unsigned int>& heights, const std::vector<bool>& passes,
                       unsigned int scrollOffset, std::vector<RowPlacement>& out) {
    out.assign(heights.size(), RowPlacement());
    long y = -static_cast<long>(scrollOffset);
    unsigned int content = 0;
    bool alternate = false;
    for (size_t i = 0; i < heights.size(); ++i) {
        if (i < passes.size() && !passes[i]) continue;
        out[i].shown = true;
        out[i].y = static_cast<int>(y);
        out[i].alternate = alternate;
        alternate = !alternate;
        content += heights[i];
        y += heights[i];
    }
    return content;
}

bool RowFilterMatch(const TString<wchar_t>& text, const TString<wchar_t>& filter) {
    return filter.empty() || text.HasSubstring(filter);
}

}  // namespace UIKit
