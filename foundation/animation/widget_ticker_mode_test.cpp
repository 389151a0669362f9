#include "foundation/animation/widget_ticker_mode.h"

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

}  // namespace
}  // namespace zelk::anim
