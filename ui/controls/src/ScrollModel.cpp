#include "skinui/ScrollModel.h"

namespace UIKit {

void ScrollModel::SetScroll(unsigned int range, unsigned int count, unsigned int page) {
    if (m_step == 0 && count != 0) m_step = range / count;
    m_count = count;
    m_page = page;
    // An empty range or an empty track has no ratio: the thumb fills the
    // track and every position reports 0, instead of dividing by zero.
    if (range == 0 || m_trackHeight <= 0) {
        m_ratio = 0;
        m_thumbHeight = m_trackHeight > 0 ? m_trackHeight : 0;
        return;
    }
    m_ratio = static_cast<double>(range) / m_trackHeight;
    m_thumbHeight = static_cast<int>(page / m_ratio);
}

void ScrollModel::Adjust() {
    if (m_position < m_trackTop)
        m_position = m_trackTop;
    else if (m_position + m_thumbHeight > m_trackTop + m_trackHeight)
        m_position = m_trackTop + m_trackHeight - m_thumbHeight;
}

bool ScrollModel::SetPos(double p, int& reported) {
    if (p < 0) p = 0;
    if (p == m_position) return false;
    m_position = p;
    Adjust();
    reported = Reported();
    return true;
}

int ScrollModel::Jump(int mouseY) {
    m_position = mouseY - m_thumbHeight / 2;
    Adjust();
    return Reported();
}

}  // namespace UIKit
