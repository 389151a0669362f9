#include "app/core/widgets/buttons/connect_button.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/reference_images.h"

#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zelk::ui {
namespace {

TEST(ConnectButtonSmallTest, StretchesAcrossItsParentAndTapsAnywhere) {
  ZelkFonts::registerFonts();
  QWidget window;
  window.resize(360, 200);
  window.setStyleSheet(QStringLiteral("background: #303030"));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(20, 20, 20, 20);
  int taps = 0;
  auto* button = new ConnectButtonSmall([&] { ++taps; }, QStringLiteral("Log out"), 52.5);
  layout->addWidget(button);
  layout->addStretch();
  window.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(button->geometry(), QRect(20, 20, 320, 53));

  for (const QPoint at : {QPoint(2, 26), QPoint(160, 26), QPoint(317, 50)}) {
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
  }
  EXPECT_EQ(taps, 3);
  // A press that leaves the pill before the release is no tap.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(160, 26));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(160, 90));
  EXPECT_EQ(taps, 3);

  const QImage shot = button->grab().toImage();
  zelk::ui::testing::saveReference(shot, "connect_button_small");
  // Translucent black over the grey, the darker border at the edge, the label in the middle.
  EXPECT_LT(qGray(shot.pixel(40, 26)), 0x30);
  EXPECT_NEAR(qGray(shot.pixel(160, 0)), 0x33, 0x14);
  int label = 0;
  for (int x = 120; x < 200; ++x) {
    label += qGray(shot.pixel(x, 26)) > 0x80;
  }
  EXPECT_GT(label, 3);
}

}  // namespace
}  // namespace zelk::ui
