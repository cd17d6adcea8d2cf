/*
 * Maps the internal profile numbers 1 to kCount to the names users and files see. Numbers 6 and 12
 * are the OSP pair, shown as O and P; the others are shown as 1 to 10, with 7 to 11 shown as 6 to
 * 10. Every name function first treats an invalid number as 1.
 */
#include "profiles/profile_numbers.h"

namespace ProfileNumbers {

bool isValid(int n)
{
    return n >= 1 && n <= kCount;
}
bool isOsp(int n)
{
    return n == 6 || n == 12;
}
int normalized(int n)
{
    // Any number outside 1 to kCount becomes 1, so for example fileName(0) gives profile 1's file.
    return isValid(n) ? n : 1;
}

// The user-facing number of a profile: 1 .. 10 for the general ones, O and P
// for the OSP ones.
static QString suffix(int n)
{
    if (n == 6)
        return QStringLiteral("O");
    if (n == 12)
        return QStringLiteral("P");
    // 5 stays "5", 7 becomes "6" and 11 becomes "10", which closes the gap left by the internal 6.
    return QString::number(n <= 5 ? n : n - 1);
}

QString fileName(int n)
{
    // fileName(7) gives "SetData6.ini" and fileName(6) gives "SetDataO.ini".
    return QStringLiteral("SetData") + suffix(normalized(n)) + ".ini";
}
QString nameKey(int n)
{
    return QStringLiteral("SetName") + suffix(normalized(n));
}
QString menuItemName(int n)
{
    return QStringLiteral("Set") + suffix(normalized(n));
}

QString defaultName(int n)
{
    n = normalized(n);
    if (n == 6)
        return QStringLiteral("OSP専用_NO.1");
    if (n == 12)
        return QStringLiteral("OSP専用_NO.2");
    return QStringLiteral("設定") + suffix(n);
}

// A command-line number follows the shown numbering: 6 selects internal 7, the profile shown as 6.
// 11 selects the O profile and 12 the P profile. Anything else gives 0, which isValid rejects.
int fromCommandLine(int n)
{
    if (n >= 1 && n <= 5)
        return n;
    if (n >= 6 && n <= 10)
        return n + 1;
    if (n == 11)
        return 6;
    if (n == 12)
        return 12;
    return 0;
}

const int* menuOrder()
{
    // The twelve entries give the general profiles in shown order 1 to 10, then O, then P.
    static const int order[kCount] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 6, 12};
    return order;
}

} // namespace ProfileNumbers
