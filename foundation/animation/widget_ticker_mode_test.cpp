#include "foundation/animation/widget_ticker_mode.h"

#include "foundation/animation/animation_controller.h"
#include "foundation/time/virtual_clock.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace zelk::anim {
namespace {

TEST(WidgetTickerMode, NearestAncestorsModeApplies) {
  QWidget shell;
  auto* tab = new QWidget(&shell);
  auto* deep = new QWidget(new QWidget(tab));
  EXPECT_EQ(tickerModeFor(deep), nullptr);
  const auto mode = installTickerMode(tab);
  EXPECT_EQ(installTickerMode(tab), mode);  // one per subtree
  EXPECT_EQ(tickerModeFor(deep), mode);
  EXPECT_EQ(tickerModeFor(tab), mode);
  EXPECT_EQ(tickerModeFor(&shell), nullptr);
  const auto outer = installTickerMode(&shell);
  EXPECT_EQ(tickerModeFor(deep), mode);
  EXPECT_NE(outer, mode);
}

// A tab's own mode nests in the page's mode: covering the page mutes the tab's
// loops, and selecting the tab while the page is covered does not wake them.
TEST(WidgetTickerMode, ModesNestWhereverTheyAreInstalled) {
  using namespace std::chrono_literals;
  time::VirtualClock clock;
  FrameScheduler scheduler(&clock);
  QWidget page;
  auto* tab = new QWidget();
  const auto tabMode = installTickerMode(tab);
  AnimationController loop(1000ms, scheduler);
  loop.setTickerMode(tabMode);
  loop.repeat();
  EXPECT_EQ(tabMode->parent(), nullptr);

  // Installed above an existing mode, and a move under a parent with a mode.
  const auto pageMode = installTickerMode(&page);
  tab->setParent(&page);
  EXPECT_EQ(tabMode->parent(), pageMode.get());
  auto* holderLess = new QWidget(&page);
  auto* deep = new QWidget(holderLess);
  const auto deepMode = installTickerMode(deep);
  EXPECT_EQ(deepMode->parent(), pageMode.get());
  const auto middle = installTickerMode(holderLess);
  EXPECT_EQ(middle->parent(), pageMode.get());
  EXPECT_EQ(deepMode->parent(), middle.get()) << "a mode installed in between takes the ones below";

  EXPECT_FALSE(loop.isMuted());
  pageMode->setEnabled(false);
  EXPECT_TRUE(loop.isMuted());
  EXPECT_EQ(scheduler.activeTickers(), 0u);
  tabMode->setEnabled(false);
  tabMode->setEnabled(true);
  EXPECT_TRUE(loop.isMuted()) << "the covered page keeps the tab muted";
  pageMode->setEnabled(true);
  EXPECT_FALSE(loop.isMuted());
  EXPECT_EQ(scheduler.activeTickers(), 1u);

  // A mode that goes away leaves its children unlinked, not dangling.
  pageMode->setEnabled(false);
  tab->setParent(nullptr);
  EXPECT_EQ(tabMode->parent(), nullptr);
  EXPECT_FALSE(loop.isMuted());
  delete tab;
  EXPECT_FALSE(loop.isMuted()) << "the controller keeps its mode alive";
  loop.stop();
}

TEST(TickerMode, ParentLinksRefuseCycles) {
  TickerMode a, b;
  b.setParent(&a);
  a.setParent(&b);
  EXPECT_EQ(a.parent(), nullptr);
  {
    TickerMode c;
    c.setParent(&b);
    a.setEnabled(false);
    EXPECT_FALSE(c.isEffectivelyEnabled());
  }
  EXPECT_TRUE(b.parent() == &a);
}

}  // namespace
}  // namespace zelk::anim
