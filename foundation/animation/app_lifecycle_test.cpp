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

}  // namespace
}  // namespace zelk::anim
