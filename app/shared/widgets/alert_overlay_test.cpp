/*
 * Runs the overlay, its host and the alert service together on a virtual clock, so the 400 ms
 * slide and the service's three seconds pass only when a test advances it. Qt's own queue is
 * separate from that clock: queued raises and deferred deletions happen when flush() is called.
 * Tests therefore alternate between advancing time and flushing, and some hold back the flush on
 * purpose to keep a removed view alive.
 */
#include "app/shared/widgets/alert_overlay.h"

#include "app/core/services/alert_service.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/view/navigator.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace zelk::app {
namespace {

using namespace std::chrono_literals;

void flush() {
  QCoreApplication::processEvents();
  // processEvents() does not carry out deferred deletions when no event loop is running, so they
  // are sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class AlertOverlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui::ZelkFonts::registerFonts(); }
  AlertOverlayTest() {
    window.resize(428, 926);
    window.setStyleSheet(QStringLiteral("background: #1a1a1a"));
    window.show();
  }
  // Flushes first, so calling it also deletes views that were already removed. Null means none or
  // several alerts.
  AlertOverlay* only() {
    flush();
    const auto alerts = host.alerts();
    return alerts.size() == 1 ? alerts.front() : nullptr;
  }
  void tap(AlertOverlay* alert) { QTest::mouseClick(alert->card(), Qt::LeftButton, {}, QPoint(100, 20)); }

  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  QWidget window;
  // The host is also a QObject child of window. Being declared after it, the host is destroyed
  // first and leaves the parent's child list, so it is not deleted twice.
  AlertOverlayHost host{&window, scheduler};
  AlertService service{clock};
};

TEST_F(AlertOverlayTest, SlidesDownFromAHundredAboveWhileFadingIn) {
  service.showInfo(host, QStringLiteral("Disconnect first"));
  AlertOverlay* alert = only();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->geometry().top(), 20 - 100);
  EXPECT_EQ(alert->card()->type(), AlertType::info);
  EXPECT_DOUBLE_EQ(alert->fade(), 0);
  clock.advance(200ms);  // ease-out cubic: most of the way at half time
  // At half time the cubic has 0.5 * 0.5 * 0.5 = 0.125 of the way left. The tolerance allows for
  // the exact curve and the frame step.
  EXPECT_NEAR(alert->fade(), 1 - 0.125, 0.06);
  EXPECT_NEAR(alert->geometry().top(), 20 - 100 * 0.125, 6);
  clock.advance(216ms);
  // Now 416 ms have passed, more than the 400 ms entrance, so the final values are exact: 428 - 2
  // * 16 = 396 wide and 28 + 40 = 68 high.
  EXPECT_EQ(alert->geometry(), QRect(16, 20, 396, 68));
  EXPECT_DOUBLE_EQ(alert->fade(), 1);
}

TEST_F(AlertOverlayTest, OneAtATimeTheNewOneKeepsItsOwnThreeSeconds) {
  // The first alert would end at 3000 ms. The second appears at 2000 and ends at 5000, so the
  // check at 3500 lies between the two.
  service.showInfo(host, QStringLiteral("first"));
  clock.advance(2000ms);
  service.showError(host, QStringLiteral("second"));
  AlertOverlay* second = only();  // the first went at once, without its exit
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->card()->message(), "second");
  clock.advance(1500ms);  // the first one's delay ends without effect
  ASSERT_EQ(only(), second);
  EXPECT_FALSE(second->isDismissing());
  clock.advance(1500ms);  // three seconds after the second
  EXPECT_TRUE(second->isDismissing());
  clock.advance(200ms);
  EXPECT_LT(second->geometry().top(), 20);  // on its way up
  clock.advance(250ms);
  // 450 ms after the dismissal the 400 ms exit is over and the view has been removed.
  EXPECT_TRUE(host.alerts().isEmpty());
  flush();
  EXPECT_FALSE(service.hasAlert());
}

TEST_F(AlertOverlayTest, ATapSlidesItOutAtOnceAndASecondTapChangesNothing) {
  service.showError(host, QStringLiteral("Could not save"));
  clock.advance(500ms);
  AlertOverlay* alert = only();
  ASSERT_NE(alert, nullptr);
  // Tapped at 500 ms, the alert is gone by about 900. The next one appears at 1000 and is checked
  // at 3100, after the old delay ran out at 3000 but before its own end at 4000.
  tap(alert);
  EXPECT_TRUE(alert->isDismissing());
  clock.advance(100ms);
  tap(alert);  // during the exit
  clock.advance(400ms);
  flush();
  EXPECT_TRUE(host.alerts().isEmpty());
  EXPECT_FALSE(service.hasAlert());
  // A new alert is not touched by the old one's delay or its exit.
  service.showInfo(host, QStringLiteral("next"));
  clock.advance(2100ms);  // the tapped one's 3 s end here
  ASSERT_NE(only(), nullptr);
  EXPECT_FALSE(only()->isDismissing());
}

TEST_F(AlertOverlayTest, AReplacedAlertOnItsWayOutLeavesItsSuccessorAlone) {
  service.showInfo(host, QStringLiteral("first"));
  clock.advance(500ms);
  AlertOverlay* first = only();
  tap(first);
  clock.advance(100ms);  // sliding out
  // Replaces the first alert 100 ms into its exit. Had its on-dismiss action stayed armed, it
  // would fire about 300 ms later and take the second alert away.
  service.showError(host, QStringLiteral("second"));
  // The first is not deleted yet: nothing runs the deferred deletion while time moves on.
  clock.advance(400ms);
  EXPECT_TRUE(service.hasAlert());
  // Asks the host directly, since only() would flush and delete the first view, which has to stay
  // alive for this check. The host already forgot it on removal, so the count is 1.
  ASSERT_EQ(host.alerts().size(), 1);
  EXPECT_EQ(host.alerts().front()->card()->message(), "second");
}

TEST_F(AlertOverlayTest, TappedDuringItsEntranceItTurnsBackFromWhereItIs) {
  service.showInfo(host, QStringLiteral("x"));
  clock.advance(100ms);
  AlertOverlay* alert = only();
  const double fadeAtTap = alert->fade();
  tap(alert);
  clock.advance(16ms);
  EXPECT_LT(alert->fade(), fadeAtTap);
  clock.advance(200ms);
  // Only 216 ms have passed since the tap, less than a full 400 ms exit: turning back a quarter of
  // the way in takes only part of that time.
  flush();
  EXPECT_TRUE(host.alerts().isEmpty());
}

TEST_F(AlertOverlayTest, AnAlertWhoseViewIsGoneIsForgottenAtTheEndOfItsTime) {
  service.showInfo(host, QStringLiteral("x"));
  // The host's guarded pointer turns null, so a later dismissal request is answered with
  // unavailable and there is no exit to wait for.
  delete only();  // its window part went from outside
  // One millisecond short of the three seconds, to pin the exact moment at which the alert is
  // forgotten.
  clock.advance(2999ms);
  EXPECT_TRUE(service.hasAlert());
  clock.advance(1ms);
  EXPECT_FALSE(service.hasAlert());
  // The next alert shows normally.
  service.showInfo(host, QStringLiteral("y"));
  EXPECT_NE(only(), nullptr);
}

TEST_F(AlertOverlayTest, TapsBesideTheCardReachWhatLiesBeneath) {
  int beneath = 0;
  auto* button = new QPushButton(QStringLiteral("under"), &window);
  button->setGeometry(0, 0, 428, 200);
  QObject::connect(button, &QPushButton::clicked, [&] { ++beneath; });
  button->show();
  service.showInfo(host, QStringLiteral("x"));
  clock.advance(500ms);
  ASSERT_NE(only(), nullptr);
  EXPECT_EQ(window.childAt(QPoint(214, 50)), only()->card());  // the card stays on top
  // Sent to the native window rather than to a widget, so Qt itself picks the receiver. The card
  // ends at y = 88 and the button reaches 200, so 150 hits the button alone.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(214, 150));
  EXPECT_EQ(beneath, 1);
  EXPECT_FALSE(only()->isDismissing());
}

TEST(AlertOverlayOverPagesTest, StaysAbovePagesPushedLaterOnANavigatorThatIsTheWindow) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  // Allocated on the heap because the test deletes it while the clock and scheduler still exist;
  // the host goes with it as its child.
  auto* window = new view::Navigator(nullptr, scheduler);
  window->resize(428, 926);
  window->show();
  auto first = window->push(new QWidget(), view::Transition::none());
  // Built directly instead of through of(), which would put it on the global scheduler rather than
  // the one driven by this clock.
  auto* host = new AlertOverlayHost(window, scheduler);
  AlertService service{clock};
  service.showInfo(*host, QStringLiteral("x"));
  clock.advance(500ms);
  auto second = window->push(new QWidget(), view::Transition::none());
  // Delivers the queued raise that the host posted when the second page was added; until then the
  // new page may cover the card.
  flush();
  ASSERT_EQ(host->alerts().size(), 1);
  EXPECT_EQ(window->childAt(QPoint(214, 40)), host->alerts().front()->card());
  delete window;  // its pages answer, and their waiting tasks end
  flush();
}

TEST_F(AlertOverlayTest, FollowsTheWindowsWidth) {
  service.showInfo(host, QStringLiteral("x"));
  clock.advance(500ms);
  // Three times the width at the same height: the margin becomes 48, the font stops at 24 and the
  // padding stays 40, so the height is 33.6 + 40 = 73.6, rounded up to 74.
  window.resize(1284, 926);
  flush();
  // The message grows to 24 there: a line box of 33.6 over the 28 of the icon.
  EXPECT_EQ(only()->geometry(), QRect(48, 20, 1284 - 96, 74));
}

TEST_F(AlertOverlayTest, ReferencePictures) {
  const struct {
    QSize size;
    const char* name;
  } sizes[] = {{{393, 852}, "phone"}, {{834, 1194}, "tablet"}, {{1440, 900}, "desktop"}};
  const struct {
    AlertType type;
    const char* name;
    const char* text;
  } kinds[] = {
      {AlertType::info, "info", "Disconnect from the VPN before changing this setting"},
      {AlertType::error, "error", "Could not save the settings"},
      {AlertType::success, "success", "Done"},
  };
  for (const auto& size : sizes) {
    window.resize(size.size);
    for (const auto& kind : kinds) {
      service.showAlert(host, QString::fromLatin1(kind.text), kind.type);
      // Long enough for the 400 ms entrance to finish and well short of the three seconds, so the
      // card is at rest in the picture.
      clock.advance(450ms);
      flush();
      const QImage shot = window.grab(QRect(0, 0, size.size.width(), 200)).toImage();
      ui::testing::saveReference(shot, QStringLiteral("alert_%1_%2").arg(kind.name, size.name));
      // The card's fill and its accent icon are on screen.
      const QRect card = only()->geometry();
      // Samples the middle of the bottom padding, 3 px above the last row, where neither text nor
      // icon reaches. The mask drops the alpha byte.
      EXPECT_EQ(shot.pixel(card.left() + card.width() / 2, card.bottom() - 3) & 0xFFFFFF, 0x0C0C0Cu);
      int accent = 0;
      for (int y = card.top(); y < card.bottom(); ++y) {
        // The left fifth is enough to hold the icon: on the phone size it is 72 px wide, against
        // about 22 of padding and 26 of icon.
        for (int x = card.left(); x < card.left() + card.width() / 5; ++x) {
          accent += shot.pixel(x, y) == AlertCardDesign::accent(kind.type);
        }
      }
      EXPECT_GT(accent, 10) << kind.name << " " << size.name;
    }
  }
}

}  // namespace
}  // namespace zelk::app
