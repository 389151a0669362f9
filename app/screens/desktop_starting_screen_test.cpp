#include "app/screens/desktop_starting_screen.h"

#include "app/screens/entry_test_support.h"
#include "foundation/animation/app_lifecycle.h"

#include <QTest>

namespace zelk::screens {
namespace {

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
  EXPECT_GE(screen->glare().value(), paused);
  // The empty margin at the very corner, outside the hero and the logo.
  QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(700, 800));
  EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace zelk::screens
