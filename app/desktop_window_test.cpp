/*
 * Checks the start-up size for a table of displays, then what prepare() leaves on a real widget.
 * Each table row runs as its own test and asks no real screen, since the display size is passed
 * in. The widget is never shown, so its state, size and flags are read back as Qt stored them.
 */
#include "app/desktop_window.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

struct SizeCase {
  std::optional<QSizeF> display;
  QSizeF expected;
};

class InitialWindowSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(InitialWindowSizeTest, FollowsTheDisplay) {
  const auto size = DesktopWindow::initialSize(GetParam().display);
  EXPECT_NEAR(size.width(), GetParam().expected.width(), 1e-9);
  EXPECT_NEAR(size.height(), GetParam().expected.height(), 1e-9);
}

// 600 on one side takes the fallback, while 601 by 601 is computed: 330.55 by 528.88, raised to
// 480 by 600.
INSTANTIATE_TEST_SUITE_P(
    Displays, InitialWindowSizeTest,
    ::testing::Values(SizeCase{QSizeF(1920, 1080), QSizeF(900, 950.4)}, SizeCase{QSizeF(1280, 720), QSizeF(704, 633.6)},
                      SizeCase{QSizeF(2560, 1440), QSizeF(900, 1267.2)},
                      SizeCase{QSizeF(3840, 2160), QSizeF(900, 1400)}, SizeCase{QSizeF(1000, 650), QSizeF(550, 600)},
                      SizeCase{QSizeF(600, 1080), QSizeF(480, 1036)}, SizeCase{QSizeF(1920, 600), QSizeF(480, 1036)},
                      SizeCase{QSizeF(601, 601), QSizeF(480, 600)}, SizeCase{std::nullopt, QSizeF(480, 1036)}));

TEST(DesktopWindowTest, PrepareRestoresAndAppliesLimits) {
  QWidget window;
  window.setWindowState(Qt::WindowMaximized);
  DesktopWindow::prepare(window, QSizeF(704, 633.6));
  EXPECT_FALSE(window.windowState() & Qt::WindowMaximized);
  // The height of 633.6 is rounded to 634 whole pixels.
  EXPECT_EQ(window.size(), QSize(704, 634));
  EXPECT_EQ(window.minimumSize(), QSize(360, 600));
  EXPECT_EQ(window.maximumSize(), QSize(8192, 8192));
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

}  // namespace
}  // namespace zelk::app
