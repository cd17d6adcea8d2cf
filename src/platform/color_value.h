#pragma once

#include <QColor>

// Colours as the settings files store them: red in the lowest byte, then
// green, then blue (65280 is pure green).
inline QColor colorFromValue(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

inline int valueFromColor(const QColor& c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// The value to write back for a colour read as `stored` and shown as
// `shown` now. A value with a high byte (-1 typed by hand, a system colour
// another program wrote) shows as its low three bytes; while it still shows
// so, it is written back exactly as it was read.
inline int KeptColorValue(int stored, const QColor& shown)
{
    return colorFromValue(stored) == shown ? stored : valueFromColor(shown);
}
