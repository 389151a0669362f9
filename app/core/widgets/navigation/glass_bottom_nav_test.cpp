#include "app/core/widgets/navigation/glass_bottom_nav.h"

#include "app/core/theme/zelk_gradients.h"
#include "app/core/widgets/navigation/nav_icon_table.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using zelk::ui::testing::saveReference;

std::vector<GlassNavItem> shellItems() { return GlassBottomNav::shellItems(); }

class GlassBottomNavTest : public ::testing::Test {
 protected:
  // Shown on black for input; for pictures over the real background, left hidden so frames
  // stepped on the virtual clock do not repaint the whole window each time.
  void build(int width, int height, int index = 2, bool forPictures = false) {
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    if (forPictures) {
      stack = ZelkGradients::backgroundContainer(nullptr, window.get());
    } else {
      stack = new QWidget(window.get());
      stack->setStyleSheet(QStringLiteral("background: black"));
    }
    stack->setGeometry(window->rect());
    bar = new GlassBottomNav(
        shellItems(), index, [this](int i) { taps.push_back(i); }, stack, scheduler);
    if (!forPictures) {
      window->show();
    }
  }
  // The centre of box i in the window.
  QPoint boxCenter(int i) const {
    return bar->mapTo(
        window.get(),
        (GlassBottomNavDesign::iconBox(i, bar->scaleFactor()).center() + bar->barRect().topLeft()).toPoint());
  }
  QImage shot() const { return window->grab().toImage(); }
  // Through the window system, so the press reaches whatever widget lies under the point.
  void click(const QPoint& at) { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at); }

  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  std::unique_ptr<QWidget> window;
  QWidget* stack = nullptr;
  GlassBottomNav* bar = nullptr;
  std::vector<int> taps;
};

TEST_F(GlassBottomNavTest, GeometryFollowsTheDesignTable) {
  struct Case {
    int width, height;
    double sf;
  };
  // Phone at 393 wide, tablet 852 and 1704 high, a narrow phone clamped at 350.
  for (const Case& c : {Case{393, 852, 1.0}, Case{834, 852, 1.0}, Case{834, 1704, 2.0}, Case{300, 700, 350.0 / 393}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    build(c.width, c.height);
    const double sf = c.sf;
    EXPECT_DOUBLE_EQ(bar->scaleFactor(), sf);
    // Centred, 43 above the bottom, 320 by 65.
    const QRectF pill = bar->barRect().translated(bar->pos());
    EXPECT_NEAR(pill.left(), (c.width - 320 * sf) / 2, 1e-9);
    EXPECT_NEAR(pill.bottom(), c.height - 43 * sf, 1e-9);
    EXPECT_NEAR(pill.width(), 320 * sf, 1e-9);
    EXPECT_NEAR(pill.height(), 65 * sf, 1e-9);
    const double left[] = {14, 76, 136, 200, 262};
    const double top[] = {11, 11, 9, 11, 11};
    const double box[] = {44, 44, 48.4, 44, 44};
    const double center[] = {36, 98, 160.2, 222, 284};
    const double iconSize[] = {22, 22, 24, 24, 24};
    for (int i = 0; i < 5; ++i) {
      const QRectF b = GlassBottomNavDesign::iconBox(i, sf);
      EXPECT_NEAR(b.left(), left[i] * sf, 1e-9);
      EXPECT_NEAR(b.top(), top[i] * sf, 1e-9);
      EXPECT_NEAR(b.width(), box[i] * sf, 1e-9);
      EXPECT_NEAR(b.height(), box[i] * sf, 1e-9);
      EXPECT_NEAR(b.center().x(), center[i] * sf, 1e-9);
      // Each icon sits centred in its box, at its item's size.
      const QRectF icon = bar->icon(i)->iconRect().translated(bar->icon(i)->pos() - bar->barRect().topLeft());
      EXPECT_NEAR(icon.center().x(), b.center().x(), 1e-9);
      EXPECT_NEAR(icon.center().y(), b.center().y(), 1e-9);
      EXPECT_NEAR(icon.width(), iconSize[i] * sf, 1e-9);
    }
    EXPECT_DOUBLE_EQ(bar->ringCenter(), 160.2);
  }
}

TEST(GlassBottomNavItemsTest, TheShellsListInTabOrder) {
  const auto items = GlassBottomNav::shellItems();
  ASSERT_EQ(items.size(), 5u);
  const QString assets[] = {NavIconTable::kServers, NavIconTable::kDevices, NavIconTable::kHome,
                            NavIconTable::kMultihop, NavIconTable::kSettings};
  const char* labels[] = {"v2.nav.servers", "v2.nav.devices", "v2.nav.home", "v2.nav.profile", "v2.nav.settings"};
  const double sizes[] = {22, 22, 24, 24, 24};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i].iconAsset, assets[i]);
    EXPECT_EQ(items[i].label, QString::fromLatin1(labels[i]));
    EXPECT_EQ(items[i].iconSize, sizes[i]);
  }
}

TEST_F(GlassBottomNavTest, FollowsTheWindowWhenItResizes) {
  build(393, 852);
  window->resize(834, 1704);
  stack->setGeometry(window->rect());
  EXPECT_DOUBLE_EQ(bar->scaleFactor(), 2.0);
  EXPECT_NEAR(bar->barRect().translated(bar->pos()).bottom(), 1704 - 86, 1e-9);
  EXPECT_NEAR(bar->icon(2)->iconSize(), 48, 1e-9);
}

TEST_F(GlassBottomNavTest, ATapOnEachBoxCallsOnTapAndMovesNothing) {
  build(393, 852, 2);
  for (int i = 0; i < 5; ++i) {
    click(boxCenter(i));
  }
  EXPECT_EQ(taps, (std::vector<int>{0, 1, 2, 3, 4}));  // the selected one too
  EXPECT_EQ(bar->currentIndex(), 2);
  EXPECT_FALSE(bar->ringController().isAnimating());
  EXPECT_TRUE(bar->icon(2)->isSelected());

  // The box's corners count; the pill between boxes and outside it does not.
  taps.clear();
  const double sf = bar->scaleFactor();
  const QPointF origin = bar->barRect().topLeft();
  auto at = [&](double x, double y) { return bar->mapTo(window.get(), (origin + QPointF(x, y) * sf).toPoint()); };
  click(at(14.5, 11.5));  // box 0's top-left corner
  click(at(66, 32));      // between boxes 0 and 1
  click(at(160, 4));      // above the middle box
  EXPECT_EQ(taps, std::vector<int>{0});

  // A press that leaves its box before the release is no tap.
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, boxCenter(1));
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, boxCenter(3));
  EXPECT_EQ(taps, std::vector<int>{0});
}

TEST_F(GlassBottomNavTest, AnItemWithoutADrawingStillTakesTaps) {
  build(393, 852, 0);
  auto items = shellItems();
  items[3].iconAsset = QStringLiteral("assets/icons/unknown.svg");
  bar->setItems(items);
  EXPECT_FALSE(bar->icon(3)->hasDrawing());
  click(boxCenter(3));
  EXPECT_EQ(taps, std::vector<int>{3});
}

TEST_F(GlassBottomNavTest, TheRingSlidesToANewIndexAndASecondChangeStartsFromTheFirstTarget) {
  build(393, 852, 0);
  EXPECT_DOUBLE_EQ(bar->ringCenter(), 36);
  bar->setCurrentIndex(2);
  EXPECT_TRUE(bar->icon(2)->isSelected());
  EXPECT_FALSE(bar->icon(0)->isSelected());
  clock.advance(150ms);
  // Ease-in-out is about half way at half time (frames fall every 16 ms).
  EXPECT_GT(bar->ringCenter(), 36 + 0.4 * 124.2);
  EXPECT_LT(bar->ringCenter(), 36 + 0.6 * 124.2);
  const double midway = bar->ringCenter();
  saveReference(shot(), "bottom_nav_phone_mid_move");

  // Within the 300 ms the shell moves on: the ring jumps to the first target and sets out again.
  bar->setCurrentIndex(4);
  EXPECT_DOUBLE_EQ(bar->ringCenter(), 160.2);
  EXPECT_NE(bar->ringCenter(), midway);
  clock.advance(150ms);
  EXPECT_GT(bar->ringCenter(), 160.2 + 0.4 * 123.8);
  EXPECT_LT(bar->ringCenter(), 160.2 + 0.6 * 123.8);
  clock.advance(170ms);
  EXPECT_DOUBLE_EQ(bar->ringCenter(), 284);
  EXPECT_FALSE(bar->ringController().isAnimating());
  // Setting the same index again changes nothing.
  bar->setCurrentIndex(4);
  EXPECT_FALSE(bar->ringController().isAnimating());
}

TEST_F(GlassBottomNavTest, IconsDrawInAndOutAsTheIndexChanges) {
  build(393, 852, 0);
  EXPECT_EQ(bar->icon(0)->progress(), 1.0);  // the first build does not animate
  EXPECT_EQ(bar->icon(1)->progress(), 0.0);
  bar->setCurrentIndex(1);
  clock.advance(100ms);
  EXPECT_GT(bar->icon(1)->progress(), 0.2);
  EXPECT_LT(bar->icon(1)->progress(), 1.0);
  EXPECT_LT(bar->icon(0)->progress(), 1.0);
  // Back before the draw-in ends: the new icon retracts from where it stood, the old one
  // draws itself again from nothing.
  const double drawn = bar->icon(1)->progress();
  bar->setCurrentIndex(0);
  EXPECT_DOUBLE_EQ(bar->icon(1)->progress(), drawn);
  EXPECT_EQ(bar->icon(0)->progress(), 0.0);
  clock.advance(600ms);
  EXPECT_EQ(bar->icon(1)->progress(), 0.0);
  EXPECT_EQ(bar->icon(0)->progress(), 1.0);
}

TEST_F(GlassBottomNavTest, TheSelectionShowsInThePicture) {
  build(393, 852, 0);
  const double sf = bar->scaleFactor();
  auto ringAlpha = [&](int index) {
    // A point on the ring's left edge at the vertical centre, in window pixels.
    const QPointF c = bar->barRect().topLeft() + QPointF(GlassBottomNavDesign::kCenters[index] * sf, 32.5 * sf);
    const QImage image = shot();
    const QPoint p = bar->mapTo(window.get(), (c - QPointF(24.2 * sf - 0.5, 0)).toPoint());
    return qGray(image.pixel(p));
  };
  const int ringAt0 = ringAlpha(0);
  const int ringAt3 = ringAlpha(3);
  EXPECT_GT(ringAt0, ringAt3 + 2);
  bar->setCurrentIndex(3);
  clock.advance(700ms);
  EXPECT_GT(ringAlpha(3), ringAlpha(0) + 2);
}

TEST_F(GlassBottomNavTest, ReferencePictures) {
  struct Size {
    const char* name;
    int width, height;
  };
  for (const Size& s : {Size{"phone", 393, 852}, Size{"tablet", 834, 1194}, Size{"desktop", 1440, 900}}) {
    build(s.width, s.height, 0, true);
    for (int i = 0; i < 5; ++i) {
      bar->setCurrentIndex(i);
      clock.advance(600ms);
      const QRect around = bar->geometry().adjusted(-20, -20, 20, 20);
      saveReference(window->grab(around).toImage(), QStringLiteral("bottom_nav_%1_index%2").arg(s.name).arg(i));
    }
    // Mid-move from 4 to 1: the ring between, the new icon half drawn with its glowing tip.
    bar->setCurrentIndex(1);
    clock.advance(144ms);
    saveReference(window->grab(bar->geometry().adjusted(-20, -20, 20, 20)).toImage(),
                  QStringLiteral("bottom_nav_%1_mid_move").arg(s.name));
    clock.advance(600ms);
    saveReference(shot(), QStringLiteral("bottom_nav_%1_window").arg(s.name));
  }
}

}  // namespace
}  // namespace zelk::ui
