#pragma once

#include <QColor>
#include <QRgba64>

#include <cstdlib>

// Colours as the settings files store them: red in the lowest byte, then
// green, then blue (65280 is pure green).
//
// A value with a high byte as well (-1 typed by hand, a system colour from
// another program) shows as its low three bytes and must still be written
// back as it was read. The colour carries that byte along: four bits each in
// the low bits of its 16-bit red and green channels, which every 8-bit reader
// (the editor's drawing, the colour dialog) rounds away.
namespace ColorValueDetail {

// `bits` (0..15) hidden in the 16-bit form of an 8-bit channel.
inline quint16 withBits(int channel, int bits)
{
    return quint16(channel < 128 ? channel * 257 + bits : channel * 257 - bits);
}

inline int bitsOf(quint16 wide, int channel)
{
    return std::abs(int(wide) - channel * 257);
}

} // namespace ColorValueDetail

inline QColor colorFromValue(int value)
{
    using namespace ColorValueDetail;
    const int red = value & 0xFF, green = (value >> 8) & 0xFF, blue = (value >> 16) & 0xFF;
    const int high = (value >> 24) & 0xFF;
    if (high == 0)
        return QColor(red, green, blue);
    return QColor::fromRgba64(withBits(red, high & 0x0F), withBits(green, high >> 4),
                              quint16(blue * 257));
}

inline int valueFromColor(const QColor& c)
{
    using namespace ColorValueDetail;
    const int low = c.red() | (c.green() << 8) | (c.blue() << 16);
    const QRgba64 wide = c.rgba64();
    const int redBits = bitsOf(wide.red(), c.red());
    const int greenBits = bitsOf(wide.green(), c.green());
    if (redBits > 15 || greenBits > 15)
        return low; // a colour made elsewhere with finer channels
    return int(quint32(low) | quint32(redBits | greenBits << 4) << 24);
}
