#pragma once

#include <QList>

// The widths of a row of status panels within `available` pixels. A panel
// wants its configured width, or more when its text needs more. When the
// row is too narrow for all of that, panels first give up the room their
// texts do not use (a "Y" in a panel made for wider words); only when the
// texts themselves do not fit are they cut, each by its share.
QList<int> FitPanelWidths(const QList<int>& configured, const QList<int>& needed, int available);
