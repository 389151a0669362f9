/*
 * Checks the scale arithmetic against tables and single values worked out by hand, then the lookup
 * through real widgets. The arithmetic tests build a ResponsiveScale from plain numbers and need
 * no window. The last test covers what depends on Qt: finding the window from a child, and the
 * wrapper that centres a view on tablets.
 */
#include "app/core/utils/responsive_scale.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelk::ui {
namespace {

TEST(ResponsiveScale, FormFactorAndScaleFactor) {
  // The widths sit on both sides of each limit: 600 is still a phone and 1370 still a tablet.
  // Widths 300 and 350 share a factor because of the 350 floor, and NaN fails both comparisons,
  // which makes it a phone.
  const struct {
    double width, height;
    FormFactor form;
    double scaleFactor;
  } cases[] = {
      {600, 800, FormFactor::Phone, 600.0 / 393},
      {600.5, 852, FormFactor::Tablet, 1.0},
      {1370, 852, FormFactor::Tablet, 1.0},
      {1370.01, 900, FormFactor::Desktop, 1370.01 / 1440},
      {393, 852, FormFactor::Phone, 1.0},
      {300, 600, FormFactor::Phone, 350.0 / 393},
      {350, 600, FormFactor::Phone, 350.0 / 393},
      {700, 852, FormFactor::Tablet, 1.0},
      {1200, 426, FormFactor::Tablet, 0.5},
      {1440, 900, FormFactor::Desktop, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 800, FormFactor::Phone, 350.0 / 393},
  };
  for (const auto& c : cases) {
    const ResponsiveScale s(c.width, c.height);
    EXPECT_EQ(s.formFactor(), c.form) << c.width;
    EXPECT_NEAR(s.scaleFactor(), c.scaleFactor, 1e-9) << c.width;
    EXPECT_EQ(s.isDesktop(), c.form == FormFactor::Desktop) << c.width;
  }
}

TEST(ResponsiveScale, ContentColumnAndSidebar) {
  // At 1920 wide the factor is 4/3: the content is 319 * 4/3 = 425.333, the padding half of the
  // remaining 1494.667, and the sidebar 80 * 4/3.
  const struct {
    double width, height;
    double contentWidth, padding, sidebar;
  } cases[] = {
      {1440, 900, 319, 560.5, 80},    {1920, 1080, 425.333, 747.333, 106.667},
      {834, 1194, 662, 86, 0},        {1370, 852, 662, 354, 0},  // the formula gives 1087.46, clamped
      {700, 852, 555.635, 72.182, 0}, {393, 852, 319, 37, 0},
  };
  for (const auto& c : cases) {
    const ResponsiveScale s(c.width, c.height);
    // The table is rounded to three decimals, hence the wider tolerance.
    EXPECT_NEAR(s.contentAreaWidth(), c.contentWidth, 1e-3) << c.width;
    EXPECT_NEAR(s.contentPadding(), c.padding, 1e-3) << c.width;
    EXPECT_NEAR(s.sidebarWidth(), c.sidebar, 1e-3) << c.width;
  }
}

TEST(ResponsiveScale, HeightFollowingSizesAndPositions) {
  EXPECT_DOUBLE_EQ(ResponsiveScale(1440, 900).vh(100), 100);
  EXPECT_DOUBLE_EQ(ResponsiveScale(1440, 450).vh(100), 50);
  // The same window as above: halving the height halves vh but leaves a desktop's scaleFactor
  // alone.
  EXPECT_DOUBLE_EQ(ResponsiveScale(1440, 450).scaleFactor(), 1.0);
  EXPECT_DOUBLE_EQ(ResponsiveScale(393, 852).vh(100), 100);

  EXPECT_DOUBLE_EQ(ResponsiveScale(393, 852).adaptive(10, 20), 10);
  EXPECT_DOUBLE_EQ(ResponsiveScale(800, 1194).adaptive(10, 20), 20);
  // A desktop takes the phone value: 10 * 2880 / 1440 = 20, which only happens to equal the tablet
  // value passed in.
  EXPECT_DOUBLE_EQ(ResponsiveScale(2880, 1800).adaptive(10, 20), 20);

  const ResponsiveScale phone(393, 852), tablet(800, 1000), desktop(2880, 1800);
  EXPECT_FALSE(phone.positionedRight().has_value());
  EXPECT_FALSE(desktop.positionedRight().has_value());
  EXPECT_EQ(tablet.positionedRight(), 0.0);
  EXPECT_EQ(tablet.positionedRight(12), 0.0);
  EXPECT_EQ(desktop.positionedRight(12), 24.0);
  EXPECT_EQ(desktop.positionedLeft(12), 24.0);
  EXPECT_EQ(tablet.positionedLeft(12), 0.0);
  EXPECT_EQ(tablet.contentTextAlign(), Qt::AlignHCenter);
  EXPECT_EQ(phone.contentTextAlign(), Qt::AlignLeft);
}

TEST(ResponsiveScale, ReadsTheWindowAndCentresOnTablets) {
  QWidget window;
  window.resize(1400, 900);
  auto* child = new QWidget(&window);
  EXPECT_TRUE(ResponsiveScale::of(child).isDesktop());
  // No event has to be delivered in between, because of() reads the window's size afresh.
  window.resize(601, 900);
  EXPECT_TRUE(ResponsiveScale::of(child).isTablet());

  QLabel view("x");
  EXPECT_EQ(ResponsiveScale(393, 852).centerOnTablet(&view), &view);
  QWidget* wrapped = ResponsiveScale(800, 852).centerOnTablet(&view);
  // Fatal on purpose: if wrapped were the label itself, the delete below would hit an object on
  // the stack.
  ASSERT_NE(wrapped, &view);
  EXPECT_EQ(view.parentWidget(), wrapped);
  wrapped->resize(400, 300);
  wrapped->show();
  // The tolerance leaves room for whole-pixel rounding of the label's size and centre.
  EXPECT_NEAR(view.geometry().center().x(), 200, 2);
  EXPECT_NEAR(view.geometry().center().y(), 150, 2);
  // Takes the label out of the wrapper first, since deleting a parent deletes its children and
  // this one lives on the stack.
  view.setParent(nullptr);
  delete wrapped;
}

}  // namespace
}  // namespace zelk::ui
