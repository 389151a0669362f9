/*
 * Runs the shell inside a real navigator with two plain pages beneath it and checks closing,
 * placement and colours. Time comes from a virtual clock, so a transition moves on only when
 * settle() advances it; taps sent before that arrive while the page is still closing. The frame
 * and the button are held by QPointer, which turns null once the navigator has let the page go.
 */
#include "app/core/widgets/status/status_screen_shell.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/reference_images.h"
#include "app/core/widgets/status/gradient_masked_icon.h"
#include "app/core/widgets/status/status_action_button.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/view/navigator.h"
#include "foundation/view/view_test_support.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

class StatusScreenShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ZelkFonts::registerFonts(); }
  // The navigator uses the scheduler and the clock, which are members, so it is deleted here while
  // both still exist.
  void TearDown() override {
    delete &navigator;
    view::testing::flush();
  }

  // Two pages lie beneath the frame, so one pop too many would show as a depth of 1 with the wrong
  // page on top.
  void SetUp() override {
    navigator.resize(393, 852);
    navigator.show();
    auto a = navigator.push(beneath, view::Transition::none());
    auto b = navigator.push(under, view::Transition::none());
  }

  // A status page: its content holds one action button that closes the page.
  StatusScreenShell* openFrame() {
    auto* content = new QWidget();
    button = new StatusActionButton(
        QStringLiteral("Continue"), [this] { view::Navigator::popPageOf(button); }, false, true, std::nullopt,
        std::nullopt, content, scheduler);
    frame = new StatusScreenShell(content, nullptr, scheduler);
    auto page = navigator.push(frame);
    settle();
    // Placed after settle(), when the button's size follows the navigator's: at 393 wide, (393 -
    // 241) / 2 = 76.
    button->placeBoxAt(QPoint((navigator.width() - button->sizes().width) / 2, navigator.height() / 2));
    return frame;
  }
  void settle() {
    clock.advance(400ms);
    view::testing::flush();
  }
  // The click is sent straight to the bar in the bar's own coordinates, so it arrives even when
  // another page covers the frame.
  void tapIcon(int index) {
    if (!frame) {
      return;  // closed and gone
    }
    GlassBottomNav* nav = frame->bottomNav();
    const QPointF at = nav->barRect().topLeft() + GlassBottomNavDesign::iconBox(index, nav->scaleFactor()).center();
    QTest::mouseClick(nav, Qt::LeftButton, {}, at.toPoint());
  }

  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  // Deleted before the clock, with its waiting answers let run to their end.
  view::Navigator& navigator = *new view::Navigator(nullptr, scheduler);
  QPointer<QWidget> beneath = new QWidget();
  QPointer<QWidget> under = new QWidget();
  QPointer<StatusScreenShell> frame;
  QPointer<StatusActionButton> button;
};

// Both taps come before the clock moves, so the second meets a page that is already closing. The
// depth must go from 3 to 2 and no further.
TEST_F(StatusScreenShellTest, SettingsIconShownSelectedAndEveryIconClosesThePageOnce) {
  for (int index = 0; index < 5; ++index) {
    openFrame();
    EXPECT_EQ(frame->bottomNav()->currentIndex(), 4);
    EXPECT_EQ(navigator.depth(), 3);
    tapIcon(index);
    tapIcon(index);  // a double tap closes only this page
    settle();
    EXPECT_EQ(navigator.depth(), 2) << index;
    EXPECT_EQ(navigator.top(), under);
    tapIcon(index);  // the frame is gone, if anything is left of it: nothing
    settle();
    EXPECT_FALSE(frame);
    EXPECT_EQ(navigator.top(), under);
  }
}

// The covered bar still receives the tap, so an unchanged depth of 4 shows that the navigator
// refused the pop, not that the click was lost.
TEST_F(StatusScreenShellTest, NotOnTopItClosesNothing) {
  openFrame();
  auto over = navigator.push(new QWidget(), view::Transition::none());
  settle();
  tapIcon(2);
  settle();
  EXPECT_EQ(navigator.depth(), 4);
  EXPECT_EQ(frame->bottomNav()->currentIndex(), 4);  // the selection never moves
}

// The clicks aim at the centre of contentsRect(), inside the pill whatever its shadow margins. The
// second needs the button to outlive the first click, which holds because the page goes only in
// settle().
TEST_F(StatusScreenShellTest, ActionButtonDoubleTapPopsOnePage) {
  openFrame();
  const QPoint centre = button->contentsRect().center();
  QTest::mouseClick(button, Qt::LeftButton, {}, centre);
  QTest::mouseClick(button, Qt::LeftButton, {}, centre);
  settle();
  EXPECT_EQ(navigator.depth(), 2);
  EXPECT_EQ(navigator.top(), under);
}

// On the tablet the factor is 1194 / 852, about 1.401, so the logo's top belongs at 35.04 and
// lands on 35. Such rounding to whole pixels is why the positions have tolerances while the
// button's sizes, kept as doubles, are compared almost exactly.
TEST_F(StatusScreenShellTest, LogoAndBarPlacedByTheScale) {
  const struct {
    QSize size;
    double sf;
    double buttonWidth, buttonHeight;
  } cases[] = {
      {{393, 852}, 1.0, 241, 49},
      {{834, 1194}, 1194 / 852.0, 433.8, 88.2},
  };
  for (const auto& c : cases) {
    navigator.resize(c.size);
    openFrame();
    const AppLogo* logo = frame->logo();
    EXPECT_NEAR(logo->logoHeight(), 21.0174 * c.sf, 1e-9);
    EXPECT_NEAR(logo->geometry().top(), 25 * c.sf, 0.5);
    EXPECT_NEAR(logo->geometry().left() + logo->logoSize().width() / 2, c.size.width() / 2.0, 0.6);
    EXPECT_EQ(frame->child()->size(), c.size);
    const QRectF bar = frame->bottomNav()->barRect().translated(frame->bottomNav()->pos());
    EXPECT_NEAR(bar.center().x(), c.size.width() / 2.0, 1);
    EXPECT_NEAR(bar.bottom(), c.size.height() - 43 * c.sf, 1.5);
    // The adaptive action button's size on phone and tablet.
    EXPECT_NEAR(button->sizes().width, c.buttonWidth, 1e-9);
    EXPECT_NEAR(button->sizes().height, c.buttonHeight, 1e-9);
    navigator.pop(frame);
    settle();
  }
}

TEST_F(StatusScreenShellTest, ReferencePictures) {
  const struct {
    QSize size;
    const char* name;
  } sizes[] = {{{393, 852}, "phone"}, {{834, 1194}, "tablet"}, {{1440, 900}, "desktop"}};
  for (const auto& size : sizes) {
    navigator.resize(size.size);
    openFrame();
    const QImage shot = navigator.grab().toImage();
    testing::saveReference(shot, QStringLiteral("status_frame_%1").arg(size.name));
    // The tinted word mark at the top, the still background beneath.
    const QRect logo = frame->logo()->geometry();
    // Only pixels fully covered by the word mark have the exact tint; those on its edges are mixed
    // with the background, so a handful in the middle row is enough. The mask drops the alpha byte
    // before comparing.
    int tinted = 0;
    for (int x = logo.left(); x < logo.right(); ++x) {
      tinted += (shot.pixel(x, logo.center().y()) & 0xFFFFFF) == 0xC1C1C1;
    }
    EXPECT_GT(tinted, 5) << size.name;
    EXPECT_LT(qGray(shot.pixel(3, 3)), 40);
    navigator.pop(frame);
    settle();
  }
}

}  // namespace
}  // namespace zelk::ui
