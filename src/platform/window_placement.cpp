/*
 * Computes dialog positions in the main window's coordinates: centred on the window, or at a fixed
 * offset from its corner.
 */
#include "platform/window_placement.h"

QPoint CentredOn(const QRect& mainWindow, const QSize& dialog)
{
    int top = mainWindow.top() + mainWindow.height() / 2 - dialog.height() / 2;
    // Window top 10, height 200, dialog height 400: 10 + 100 - 200 = -90, so the top becomes 10.
    if (top < 0)
        top = mainWindow.top();
    int left = mainWindow.left() + mainWindow.width() / 2 - dialog.width() / 2;
    if (left < 0)
        left = mainWindow.left();
    return QPoint(left, top);
}

QPoint AtOwnerOffset(const QRect& mainWindow)
{
    return mainWindow.topLeft() + QPoint(50, 50);
}
