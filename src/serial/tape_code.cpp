/*
 * Converts characters to and from the paper-tape codes a port carries. ISO sets bit 7 for even
 * parity, EIA looks each character up in tables built at compile time, and plain ASCII passes
 * through unchanged. The mode chosen from a profile code steers EncodeForLine. DecodeFromLine can
 * settle an undetermined mode from the parity of the first byte that is not a control or pause
 * character, and it writes that choice back through its reference for the bytes that follow.
 */
#include "serial/tape_code.h"

#include <array>
#include <bit>

namespace {

struct EiaRow
{
    char c;
    uint8_t b;
};

constexpr EiaRow kEiaTable[] = {
    {'0', 0x20}, {'1', 0x01}, {'2', 0x02}, {'3', 0x13},  {'4', 0x04}, {'5', 0x15}, {'6', 0x16},
    {'7', 0x07}, {'8', 0x08}, {'9', 0x19}, {'A', 0x61},  {'B', 0x62}, {'C', 0x73}, {'D', 0x64},
    {'E', 0x75}, {'F', 0x76}, {'G', 0x67}, {'H', 0x68},  {'I', 0x79}, {'J', 0x51}, {'K', 0x52},
    {'L', 0x43}, {'M', 0x54}, {'N', 0x45}, {'O', 0x46},  {'P', 0x57}, {'Q', 0x58}, {'R', 0x49},
    {'S', 0x32}, {'T', 0x23}, {'U', 0x34}, {'V', 0x25},  {'W', 0x26}, {'X', 0x37}, {'Y', 0x38},
    {'Z', 0x29}, {'%', 0x0B}, {'(', 0x1A}, {')', 0x4A},  {'+', 0x70}, {'-', 0x40}, {'/', 0x31},
    {'.', 0x6B}, {'&', 0x0E}, {',', 0x3B}, {'\n', 0x80}, {' ', 0x10},
};

struct EiaMaps
{
    // -1 marks a character with no EIA code. int16_t leaves every byte value 0..255 free for real
    // codes.
    std::array<int16_t, 256> encode{};
    // Unlisted bytes stay 0, which EiaChar returns as "no character".
    std::array<uint8_t, 256> decode{};
    constexpr EiaMaps()
    {
        encode.fill(-1);
        for (const auto& row : kEiaTable) {
            encode[uint8_t(row.c)] = row.b;
            decode[row.b] = uint8_t(row.c);
        }
        encode[':'] = 0x46; // program-number letter ":" shares the byte of "O"
        // Written after the table loop, so these four characters always encode as their own value.
        for (uint8_t dc = 0x11; dc <= 0x14; ++dc)
            encode[dc] = dc; // DC1 … DC4 go out as themselves
    }
};

constexpr EiaMaps kEia;

} // namespace

ConversionMode SendConversionMode(int code)
{
    switch (code) {
    case 0:
        return ConversionMode::Iso;
    case 1:
        return ConversionMode::Eia;
    case 2:
    case 3:
        return ConversionMode::Plain;
    default:
        return ConversionMode::Undetermined;
    }
}

ConversionMode ReceiveConversionMode(int code)
{
    switch (code) {
    case 1:
        return ConversionMode::Plain;
    case 2:
        return ConversionMode::Eia;
    case 3:
        return ConversionMode::Iso;
    default:
        return ConversionMode::Undetermined;
    }
}

bool hasOddParity(uint8_t value)
{
    return std::popcount(value) % 2 != 0;
}

std::optional<uint8_t> EiaByte(uint8_t c)
{
    const int16_t b = kEia.encode[c];
    if (b < 0)
        return std::nullopt;
    return uint8_t(b);
}

uint8_t EiaChar(uint8_t b)
{
    return kEia.decode[b];
}

std::optional<uint8_t> EncodeForLine(uint8_t c, ConversionMode mode)
{
    switch (mode) {
    case ConversionMode::Iso:
        // Bit 7 is set only when the low bits hold an odd count, so every byte leaves with an even
        // count. 'C' (0x43, three 1-bits) goes out as 0xC3, and 'A' (0x41, two) goes out as 0x41.
        return hasOddParity(c) ? uint8_t(c | 0x80) : c;
    case ConversionMode::Eia:
        return EiaByte(c);
    case ConversionMode::Plain:
    case ConversionMode::Undetermined:
        return c;
    }
    return c;
}

uint8_t DecodeFromLine(uint8_t b, ConversionMode& mode, uint8_t pauseChar)
{
    using namespace TapeCode;
    if (b == DC1 || b == ENQ)
        return b;
    if (b == pauseChar || b == NUL || b == DC2 || b == DC4 || b == CAN)
        return b;
    // Reached only by a byte that is not a control or pause character, so those never fix the
    // mode. For example, 0xC3 has four 1-bits, so it picks ISO and decodes to 'C'.
    if (mode == ConversionMode::Undetermined)
        mode = hasOddParity(b) ? ConversionMode::Eia : ConversionMode::Iso;
    switch (mode) {
    case ConversionMode::Iso:
        return uint8_t(b & 0x7F);
    case ConversionMode::Eia:
        return EiaChar(b);
    default:
        return b;
    }
}
