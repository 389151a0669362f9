/*
 * Checks the sidebar by building it in a plain window under a virtual clock, clicking through the
 * window and reading back geometry and pixels. The fixture's build() comes first in each widget
 * test and sets the sidebar's geometry, because the sidebar takes its height from its owner. Taps
 * land in a shared list, so a test can compare the whole sequence of calls. Animations move when a
 * test advances the clock, which makes the progress values exact.
 */
#include "app/core/widgets/navigation/desktop_sidebar_nav.h"

#include "app/core/widgets/navigation/nav_icon_table.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using zelk::ui::testing::saveReference;

class DesktopSidebarNavTest : public ::testing::Test {
 protected:
  // May be called again within one test: replacing the window deletes the earlier sidebar with it,
  // so pointers taken from that sidebar must not be kept.
  void build(int width, int height, int position = 0, bool show = true) {
    window = std::make_unique<QWidget>();
    window->setStyleSheet(QStringLiteral("background: #202020"));
    window->resize(width, height);
    sidebar = new DesktopSidebarNav(
        DesktopSidebarNav::shellItems(), position, [this](int i) { taps.push_back(i); }, window.get(), scheduler);
    sidebar->setGeometry(0, 0, sidebar->width(), height);
    if (show) {
      window->show();
    }
  }
  // The event goes to the window, so Qt picks the child under the point as it would for a real
  // click. This needs a shown window, since windowHandle() is null before the native window
  // exists. Points are in window coordinates, equal to the sidebar's because it sits at (0, 0).
  void click(const QPointF& at) { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at.toPoint()); }

  // Declaration order matters: the window is destroyed before the scheduler and clock that its
  // icons' animations refer to.
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  std::unique_ptr<QWidget> window;
  DesktopSidebarNav* sidebar = nullptr;
  std::vector<int> taps;
};

TEST(DesktopSidebarOrderTest, PositionsAndTabsMapBothWays) {
  // position: home, servers, devices, profile, settings; tabs: servers, devices, home, profile, settings.
  const int tabOf[] = {2, 0, 1, 3, 4};
  const int positionOf[] = {1, 2, 0, 3, 4};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(DesktopSidebarNav::tabForPosition(i), tabOf[i]);
    EXPECT_EQ(DesktopSidebarNav::positionForTab(i), positionOf[i]);
    EXPECT_EQ(DesktopSidebarNav::positionForTab(DesktopSidebarNav::tabForPosition(i)), i);
  }
  // Values outside 0 to 4 give -1 in both directions.
  EXPECT_EQ(DesktopSidebarNav::tabForPosition(5), -1);
  EXPECT_EQ(DesktopSidebarNav::positionForTab(-1), -1);
  const auto items = DesktopSidebarNav::shellItems();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].iconAsset, NavIconTable::kHome);
  EXPECT_EQ(items[1].iconAsset, NavIconTable::kServers);
  EXPECT_EQ(items[2].iconAsset, NavIconTable::kDevices);
  EXPECT_EQ(items[3].iconAsset, NavIconTable::kMultihop);
  EXPECT_EQ(items[4].iconAsset, NavIconTable::kSettings);
}

TEST_F(DesktopSidebarNavTest, TheIconColumnStaysCentredAsTheHeightChanges) {
  build(1440, 900);
  const double sf = 1.0;
  EXPECT_EQ(sidebar->width(), 80);
  // The odd height puts the column on a half pixel: (301 - 280) / 2 = 10.5. The icons must stay
  // centred there too, although widgets sit on whole pixels.
  for (int height : {900, 600, 1200, 301}) {
    SCOPED_TRACE(height);
    window->resize(1440, height);
    sidebar->setGeometry(0, 0, sidebar->width(), height);
    // Five 44 squares with 15 between them: 280 high, centred in the whole height.
    const double top = (height - 280.0) / 2;
    for (int i = 0; i < 5; ++i) {
      const QRectF box = sidebar->itemBox(i);
      EXPECT_NEAR(box.top(), top + i * 59 * sf, 1e-9);
      // (80 - 44) / 2 = 18 on either side.
      EXPECT_NEAR(box.left(), 18 * sf, 1e-9);
      EXPECT_NEAR(box.width(), 44 * sf, 1e-9);
      // iconRect() is in the icon widget's own coordinates; adding its position makes it
      // comparable with the sidebar's box.
      const QRectF icon = sidebar->icon(i)->iconRect().translated(sidebar->icon(i)->pos());
      EXPECT_NEAR(icon.center().y(), box.center().y(), 1e-9);
      EXPECT_NEAR(icon.center().x(), 40 * sf, 1e-9);
    }
  }
}

TEST_F(DesktopSidebarNavTest, SizesFollowTheDesktopScale) {
  build(1920, 1080);
  const double sf = 1920.0 / 1440;
  EXPECT_EQ(sidebar->width(), 107);  // 106.67, rounded up to whole pixels
  EXPECT_NEAR(sidebar->itemBox(0).width(), 44 * sf, 1e-9);
  // Every icon is 24 by default, servers and devices included.
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(sidebar->icon(i)->iconSize(), 24 * sf, 1e-9) << i;
  }
}

TEST_F(DesktopSidebarNavTest, ATapOnEachItemCallsOnTapWithItsPosition) {
  build(1440, 900, 2);
  for (int i = 0; i < 5; ++i) {
    click(sidebar->itemBox(i).center());
  }
  // A corner of a square counts; the gap between two does not, nor the logo.
  click(sidebar->itemBox(3).topLeft() + QPointF(0.5, 0.5));
  // The gap is 15 high, so 7 below item 1 is about its middle: at this height item 1 ends at 413,
  // the click is at 420 and item 2 starts at 428.
  click(QPointF(40, sidebar->itemBox(1).bottom() + 7));
  click(QPointF(40, 50));
  EXPECT_EQ(taps, (std::vector<int>{0, 1, 2, 3, 4, 3}));
  EXPECT_EQ(sidebar->currentIndex(), 2);  // the sidebar never moves by itself
}

TEST_F(DesktopSidebarNavTest, ANewIndexMovesTheRingAtOnceAndDrawsTheIconIn) {
  build(1440, 900, 0);
  auto ringPixel = [&](int position) {
    const QImage image = sidebar->grab().toImage();
    // The brightest pixel about the ring's top-right point, where its gradient is brightest.
    const QRectF box = sidebar->itemBox(position);
    // 21.5 is half the 44 square less half the 1 stroke, the middle of the ring's line. Divided by
    // the root of two it is about 15.2 along each axis, outside the 24 icon's square, which
    // reaches 12.
    const QPointF at = box.center() + QPointF(1, -1) * (21.5 / std::sqrt(2.0));
    int brightest = 0;
    // The ring is one pixel wide and falls between pixels, so a 3 by 3 search is used instead of a
    // single reading.
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        brightest = std::max(brightest, qGray(image.pixel(int(at.x()) + dx, int(at.y()) + dy)));
      }
    }
    return brightest;
  };
  const int unselected = ringPixel(2);
  EXPECT_GT(ringPixel(0), unselected + 2);
  sidebar->setCurrentIndex(2);
  EXPECT_GT(ringPixel(2), ringPixel(0) + 2);  // no slide: there at once
  EXPECT_TRUE(sidebar->icon(2)->isSelected());
  EXPECT_EQ(sidebar->icon(2)->progress(), 0.0);
  // Long enough for both the 500 ms draw-in of icon 2 and the 300 ms retraction of icon 0.
  clock.advance(600ms);
  EXPECT_EQ(sidebar->icon(2)->progress(), 1.0);
  EXPECT_EQ(sidebar->icon(0)->progress(), 0.0);
}

TEST_F(DesktopSidebarNavTest, ReferencePictures) {
  struct Size {
    const char* name;
    int width, height;
  };
  for (const Size& s : {Size{"phone", 393, 852}, Size{"tablet", 834, 1194}, Size{"desktop", 1440, 900}}) {
    build(s.width, s.height, 1, false);
    saveReference(sidebar->grab().toImage(), QStringLiteral("sidebar_%1").arg(s.name));
  }
  build(1440, 900, 1, false);
  // The logo comes from the shipped assets, found as every other asset is.
  const QImage shown = sidebar->grab().toImage();
  // Counts light pixels in the logo's 32 by 32 square. At width 1440 the scale is 1, so design
  // units can be used directly as pixels.
  int bright = 0;
  for (int y = 0; y < int(DesktopSidebarDesign::kLogoSize); ++y) {
    for (int x = 0; x < int(DesktopSidebarDesign::kLogoSize); ++x) {
      bright +=
          qGray(shown.pixel(int(DesktopSidebarDesign::kLogoLeft) + x, int(DesktopSidebarDesign::kLogoTop) + y)) > 160;
    }
  }
  EXPECT_GT(bright, 40) << "the logo is drawn";
  sidebar->setCurrentIndex(4);
  // Stops while icon 4 is still drawing in (500 ms) and icon 1 is still retracting (300 ms), so
  // the picture shows both.
  clock.advance(160ms);
  saveReference(sidebar->grab().toImage(), QStringLiteral("sidebar_desktop_drawing_in"));
}

}  // namespace
}  // namespace zelk::ui
