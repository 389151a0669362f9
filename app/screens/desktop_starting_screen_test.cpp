/*
 * Runs the starting screen in a test host with real event processing and checks its completion,
 * its glare animation and how much it repaints. Waits are bounded polls, since the animation and
 * image loading advance only while events are processed.
 */
#include "app/screens/desktop_starting_screen.h"

#include "app/screens/entry_test_support.h"
#include "foundation/animation/app_lifecycle.h"

#include <QPaintEvent>
#include <QTest>

#include <vector>

namespace zelk::screens {
namespace {

// The app state is process-wide, so the test sets it back to Resumed before it goes on.
TEST(DesktopStartingScreenTest, AClickAnywhereCompletesOnceAndTheGlarePausesWithTheApp) {
  test::Host host;
  int completions = 0;
  auto* screen = new DesktopStartingScreen([&] { ++completions; });
  (void)host.navigator->push(screen, view::Transition::none());
  host.show(test::kDesktop);
  ASSERT_TRUE(test::spinUntil([&] { return screen->glare().isAnimating(); }, 5000));
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Paused);
  EXPECT_FALSE(screen->glare().isAnimating());
  const double paused = screen->glare().value();
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
  ASSERT_TRUE(test::spinUntil([&] { return screen->glare().isAnimating(); }, 5000));
  // After resuming, the glare goes on from where it paused rather than from the start.
  EXPECT_GE(screen->glare().value(), paused);
  // The empty margin at the very corner, outside the hero and the logo.
  QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(3, 3));
  // The second click lands on the same screen and must not raise the count.
  QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(700, 800));
  EXPECT_EQ(completions, 1);
}

// Shown while the sign-in runs: a glare step repaints the logo alone and copies the rest.
TEST(DesktopStartingScreenTest, GlareStepsRepaintOnlyTheLogoOverTheKeptPicture) {
  test::Host host;
  auto* screen = new DesktopStartingScreen([] {});
  (void)host.navigator->push(screen, view::Transition::none());
  host.show(test::kDesktop);
  ASSERT_TRUE(test::spinUntil([&] { return screen->heroReady(); }, 10000));
  ASSERT_TRUE(test::spinUntil([&] { return screen->stillRenders() >= 1 && screen->glare().isAnimating(); }, 5000));
  // The condition is never true, so this simply processes events for 100 ms and lets leftover full
  // repaints pass before the spy is installed.
  test::spinUntil([] { return false; }, 100);

  struct PaintSpy : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        rects.push_back(static_cast<QPaintEvent*>(event)->rect());
      }
      // False lets the paint event go on to the screen, so watching does not alter the drawing.
      return false;
    }
  } spy;
  screen->installEventFilter(&spy);
  const int still = screen->stillRenders();
  test::spinUntil([] { return false; }, 600);
  // Removed before the resize below, whose repaint rightly reaches beyond the logo.
  screen->removeEventFilter(&spy);

  // Without a minimum, the loop below would pass on an empty list.
  ASSERT_GE(spy.rects.size(), 5U) << "the glare kept repainting";
  // Rounded outwards, plus a pixel on each side for soft edges.
  const QRect logo = screen->logoBox().toAlignedRect().adjusted(-1, -1, 1, 1);
  for (const QRect& r : spy.rects) {
    EXPECT_TRUE(logo.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  }
  EXPECT_EQ(screen->stillRenders(), still);
  // A new size paints the still part again, once.
  host.show(QSize(1500, 940));
  ASSERT_TRUE(test::spinUntil([&] { return screen->stillRenders() == still + 1; }, 5000));
}

}  // namespace
}  // namespace zelk::screens
