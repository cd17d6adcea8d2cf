#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the program's dialogs and boxes go relative to the main window.

// Centred on the main window as it stood when the command began; an edge
// that would be negative falls back to the main window's edge.
QPoint CentredOn(const QRect& mainWindow, const QSize& dialog);

// Boxes that belong to the main window: its left + 50, top + 50.
QPoint AtOwnerOffset(const QRect& mainWindow);
