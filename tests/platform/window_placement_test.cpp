#include "platform/window_placement.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, DialogsCentreOnTheMainWindowAndBoxesSitAtItsOffset)
{
    EXPECT_EQ(CentredOn(QRect(100, 50, 600, 400), QSize(300, 201)), QPoint(250, 150));
    EXPECT_EQ(CentredOn(QRect(100, 200, 800, 600), QSize(200, 100)), QPoint(400, 450));
    // Off the top-left of the screen: the main window's corner instead.
    EXPECT_EQ(CentredOn(QRect(0, 0, 200, 100), QSize(500, 500)), QPoint(0, 0));
    EXPECT_EQ(CentredOn(QRect(0, 0, 100, 80), QSize(300, 200)), QPoint(0, 0));
    EXPECT_EQ(AtOwnerOffset(QRect(30, 40, 600, 400)), QPoint(80, 90));
}
