#include "ui/panel_widths.h"

#include <algorithm>
#include <numeric>

namespace {

// Takes `excess` pixels off `widths`, from each in proportion to its share
// of `room` (what it may give), never more than its room.
void takeBack(QList<int>& widths, const QList<int>& room, int excess)
{
    const qint64 total = std::accumulate(room.cbegin(), room.cend(), qint64(0));
    if (total <= 0 || excess <= 0)
        return;
    excess = int(std::min<qint64>(excess, total));
    int taken = 0;
    QList<int> left = room;
    for (int i = 0; i < widths.size(); ++i) {
        const int share = int(qint64(room[i]) * excess / total);
        widths[i] -= share;
        left[i] -= share;
        taken += share;
    }
    // What the rounding left: a pixel at a time from those with room left.
    for (int i = 0; taken < excess; i = (i + 1) % int(widths.size())) {
        if (left[i] > 0) {
            --widths[i];
            --left[i];
            ++taken;
        }
    }
}

} // namespace

QList<int> FitPanelWidths(const QList<int>& configured, const QList<int>& needed, int available)
{
    QList<int> widths;
    QList<int> slack;
    for (int i = 0; i < configured.size(); ++i) {
        const int need = std::max(0, needed.value(i));
        widths.append(std::max(configured[i], need));
        slack.append(widths.last() - need);
    }
    available = std::max(0, available);
    const auto sum = [&widths] { return std::accumulate(widths.cbegin(), widths.cend(), 0); };
    if (sum() <= available)
        return widths;
    takeBack(widths, slack, sum() - available);
    if (sum() > available)
        takeBack(widths, QList<int>(widths), sum() - available);
    return widths;
}
