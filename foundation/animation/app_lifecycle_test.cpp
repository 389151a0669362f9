#include "foundation/animation/app_lifecycle.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace zelk::anim {
namespace {

TEST(AppLifecycle, MinimisedOrHiddenWindowPauses) {
  AppLifecycle lifecycle;
  std::vector<AppLifecycleState> seen;
  auto sub = lifecycle.listen([&](AppLifecycleState s) { seen.push_back(s); });
  QWidget window;
  window.resize(200, 100);
  window.show();
  lifecycle.watchWindow(&window);
  EXPECT_FALSE(lifecycle.isPaused());

  window.showMinimized();
  QApplication::processEvents();
  EXPECT_TRUE(lifecycle.isPaused());
  window.showNormal();
  QApplication::processEvents();
  EXPECT_FALSE(lifecycle.isPaused());
  window.hide();
  EXPECT_TRUE(lifecycle.isPaused());
  window.show();
  EXPECT_FALSE(lifecycle.isPaused());
  EXPECT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.back(), lifecycle.state());
}

TEST(AppLifecycle, NoWatchedWindowIsNotPaused) {
  AppLifecycle lifecycle;
  EXPECT_FALSE(lifecycle.isPaused());
  lifecycle.setState(AppLifecycleState::Paused);
  EXPECT_TRUE(lifecycle.isPaused());
}

// The refresh after a trip to the tray runs once per return: not at the first
// show, not when only the focus comes back, not twice for one return.
TEST(AppLifecycle, ReturnFromTheBackgroundIsAnnouncedOncePerReturn) {
  AppLifecycle lifecycle;
  int resumes = 0;
  auto sub = lifecycle.listenResumed([&] { ++resumes; });
  QWidget window;
  window.resize(200, 100);
  lifecycle.watchWindow(&window);
  EXPECT_TRUE(lifecycle.isPaused()) << "not yet shown";
  window.show();
  EXPECT_FALSE(lifecycle.isPaused());
  EXPECT_EQ(resumes, 0) << "the first show is no return";

  window.hide();
  window.show();
  EXPECT_EQ(resumes, 1);
  window.showMinimized();
  QApplication::processEvents();
  window.showNormal();
  QApplication::processEvents();
  EXPECT_EQ(resumes, 2);

  // Focus alone: inactive and back is no return.
  lifecycle.setState(AppLifecycleState::Inactive);
  lifecycle.setState(AppLifecycleState::Resumed);
  EXPECT_EQ(resumes, 2);
  lifecycle.setState(AppLifecycleState::Paused);
  lifecycle.setState(AppLifecycleState::Inactive);
  lifecycle.setState(AppLifecycleState::Resumed);
  EXPECT_EQ(resumes, 3);
}

}  // namespace
}  // namespace zelk::anim
