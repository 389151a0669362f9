#include "app/core/widgets/status/status_action_button.h"

#include "app/core/theme/zelk_fonts.h"
#include "testing/support/moving_backdrop.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/paint/geometry.h"
#include "foundation/time/virtual_clock.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using zelk::ui::testing::saveReference;
using Sizes = StatusActionButtonDesign::Sizes;

TEST(StatusActionButtonSizesTest, PhoneAndTabletAsTheDesignGivesThem) {
  // Adaptive on a 393 by 852 phone: the phone values.
  const Sizes phone = StatusActionButtonDesign::sizes(ResponsiveScale(393, 852), true);
  EXPECT_DOUBLE_EQ(phone.width, 241);
  EXPECT_DOUBLE_EQ(phone.height, 49);
  EXPECT_DOUBLE_EQ(phone.fontSize, 12.9455);
  EXPECT_DOUBLE_EQ(phone.faceRadius, 35.36);
  EXPECT_DOUBLE_EQ(phone.shadowUnit, 11.05);
  // The glass radius is held to half the glass's height.
  const LiquidGlassConfig glass = StatusActionButtonDesign::glass(phone);
  EXPECT_DOUBLE_EQ(paint::clampCornerRadius(QSizeF(glass.width, glass.height), glass.borderRadius), 24.5);
  EXPECT_EQ(glass.opacity, 0.75);
  EXPECT_EQ(glass.blurSigma, 1);
  EXPECT_TRUE(glass.arcsOnTop);
  EXPECT_EQ(glass.arcEndTaper, 1.8);

  // Adaptive on a tablet 1194 high: 1.8 times, on the 1194 canvas.
  const ResponsiveScale tablet(834, 1194);
  const Sizes big = StatusActionButtonDesign::sizes(tablet, true);
  EXPECT_NEAR(big.width, 433.8, 1e-9);
  EXPECT_NEAR(big.height, 88.2, 1e-9);
  EXPECT_NEAR(big.fontSize, 23.3019, 1e-9);
  EXPECT_NEAR(big.faceRadius, 63.648, 1e-9);
  EXPECT_NEAR(big.shadowUnit, 19.89, 1e-9);
  // The glass, which multiplies by the scale factor (height / 852), covers the button exactly.
  const double sf = tablet.scaleFactor();
  EXPECT_NEAR(big.glassWidth * sf, big.width, 1e-9);
  EXPECT_NEAR(big.glassHeight * sf, big.height, 1e-9);
  EXPECT_NEAR(paint::clampCornerRadius(QSizeF(big.glassWidth, big.glassHeight), big.glassRadius), 31.468, 1e-3);

  // Not adaptive on a tablet 852 high: design sizes times the scale factor of 1.
  const Sizes fixed = StatusActionButtonDesign::sizes(ResponsiveScale(834, 852), false);
  EXPECT_DOUBLE_EQ(fixed.width, 241);
  EXPECT_DOUBLE_EQ(fixed.height, 49);
  EXPECT_DOUBLE_EQ(fixed.faceRadius, 35.36);
  EXPECT_DOUBLE_EQ(fixed.glassWidth, 241);

  // A font size of 15 keeps the 17-unit line box.
  const Sizes fifteen = StatusActionButtonDesign::sizes(ResponsiveScale(393, 852), true, 15);
  EXPECT_DOUBLE_EQ(fifteen.fontSize, 15);
  EXPECT_DOUBLE_EQ(fifteen.lineHeight, 17.0 / 15);
  EXPECT_NEAR(StatusActionButtonDesign::sizes(tablet, true, 15).fontSize, 27, 1e-9);
  EXPECT_NEAR(StatusActionButtonDesign::sizes(ResponsiveScale(786, 1704), false, 15).fontSize, 30, 1e-9);
}

class StatusActionButtonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ZelkFonts::registerFonts(); }
  StatusActionButtonTest() {
    window.resize(393, 852);
    window.setStyleSheet(QStringLiteral("background: #101010"));
  }
  StatusActionButton* make(bool isDark, std::optional<int> weight = std::nullopt) {
    button = new StatusActionButton(
        QStringLiteral("Continue"), [this] { ++presses; }, isDark, true, std::nullopt, weight, &window, scheduler);
    button->placeBoxAt(QPoint(76, 400));
    button->show();
    window.show();
    return button;
  }
  void tap(QPoint at = QPoint(196, 424)) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at); }

  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  QWidget window;
  StatusActionButton* button = nullptr;
  int presses = 0;
};

TEST_F(StatusActionButtonTest, EveryTapBouncesAndCallsAtOnce) {
  make(false);
  EXPECT_EQ(button->fontWeight(), 600);  // none given
  EXPECT_EQ(button->contentsRect().translated(button->pos()), QRect(76, 400, 241, 49));
  tap();
  EXPECT_EQ(presses, 1);  // in the same tap, not after the bounce
  clock.advance(176ms);
  EXPECT_NEAR(button->pressScale(), 0.88, 0.01);
  // A second tap restarts the bounce from 1 and calls again.
  tap();
  EXPECT_EQ(presses, 2);
  EXPECT_DOUBLE_EQ(button->pressScale(), 1.0);
  clock.advance(950ms);
  EXPECT_DOUBLE_EQ(button->pressScale(), 1.0);
  EXPECT_FALSE(button->controller().isAnimating());
  // Beside the pill, inside the shadows' room, is no tap.
  tap(QPoint(70, 424));
  tap(QPoint(196, 455));
  EXPECT_EQ(presses, 2);
}

TEST_F(StatusActionButtonTest, FaceAndLabelColours) {
  for (bool dark : {false, true}) {
    make(dark, 700);
    EXPECT_EQ(button->fontWeight(), 700);
    const QImage shot = window.grab(QRect(76, 400, 241, 49)).toImage();
    saveReference(shot, dark ? "status_action_button_dark" : "status_action_button_light");
    // Left of the label, the face shows through the glass.
    const int face = qGray(shot.pixel(40, 30));
    EXPECT_TRUE(dark ? face < 60 : face > 190) << face;
    // The label has pixels of the other colour in the middle row.
    int opposite = 0;
    for (int x = 80; x < 160; ++x) {
      const int g = qGray(shot.pixel(x, 24));
      opposite += dark ? g > 180 : g < 80;
    }
    EXPECT_GT(opposite, 3);
    delete button;
  }
}

// The shadows and the glass are blurs: frames where only the background beneath moved copy the
// button's picture, the bounce draws it live, and a new label or scale draws it again.
TEST_F(StatusActionButtonTest, FramesWhereOnlyTheBackgroundMovedCopyThePicture) {
  testing::MovingBackdrop backdrop(&window);
  backdrop.resize(window.size());
  make(false);
  button->setParent(&backdrop);
  button->placeBoxAt(QPoint(76, 400));
  button->show();
  backdrop.show();
  const QRect face = button->contentsRect().translated(button->pos()).adjusted(20, 8, -20, -8);
  const QImage first = backdrop.moveTo(0);
  const int renders = button->pictureRenders();
  EXPECT_EQ(renders, 1);
  QImage moved;
  for (int shift = 1; shift <= 5; ++shift) {
    moved = backdrop.moveTo(shift * 40);
  }
  EXPECT_EQ(button->pictureRenders(), renders);
  // The background moved beside the button; the button itself did not change.
  EXPECT_NE(moved.pixel(10, 10), first.pixel(10, 10));
  EXPECT_EQ(moved.copy(face), first.copy(face));

  // The bounce is drawn as it plays; back at rest the kept picture serves again.
  tap();
  clock.advance(176ms);
  (void)backdrop.moveTo(0);
  EXPECT_EQ(button->pictureRenders(), renders);
  clock.advance(950ms);
  EXPECT_EQ(backdrop.moveTo(0).copy(face), first.copy(face));
  EXPECT_EQ(button->pictureRenders(), renders);

  button->setLabel(QStringLiteral("Pay now"));
  const QImage relabelled = backdrop.moveTo(0);
  EXPECT_EQ(button->pictureRenders(), renders + 1);
  EXPECT_NE(relabelled.copy(face), first.copy(face));
  // Another window size is another scale factor: other sizes, another picture.
  window.resize(834, 1194);
  backdrop.resize(window.size());
  QCoreApplication::processEvents();
  (void)backdrop.moveTo(0);
  EXPECT_EQ(button->pictureRenders(), renders + 2);
}

}  // namespace
}  // namespace zelk::ui
