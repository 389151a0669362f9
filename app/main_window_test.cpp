/*
 * Shows a real window, grabs its picture and compares pixels with the waiting colour.
 */
#include "app/main_window.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

TEST(MainWindowTest, WaitingPageFillsTheWindowWithTheGateBackground) {
  MainWindow window;
  window.resize(480, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage image = window.grab().toImage();
  // Top left, centre and the last pixel of a 480 by 700 window, so an uncovered margin would show.
  for (const QPoint point : {QPoint(0, 0), QPoint(240, 350), QPoint(479, 699)}) {
    EXPECT_EQ(image.pixel(point), MainWindow::kWaitingBackground) << point.x() << "," << point.y();
  }
  EXPECT_NE(window.findChild<QWidget*>("codeGateWaitingPage"), nullptr);
}

}  // namespace
}  // namespace zelk::app
