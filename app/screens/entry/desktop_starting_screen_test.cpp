/*
 * Runs the screen in a real host window and checks clicks, repaint areas and pixels. Animation and
 * the background decode advance only while events are handled, so the tests wait with spinUntil
 * before they measure. The repaint test counts renders of the still picture, and the last test
 * compares a grab of the screen with the bare frame.
 */
#include "app/screens/entry/desktop_starting_screen.h"

#include "app/screens/entry/entry_assets.h"
#include "app/screens/entry/entry_paint.h"
#include "app/screens/entry/entry_test_support.h"
#include "foundation/animation/app_lifecycle.h"

#include <QPaintEvent>
#include <QTest>

#include <vector>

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
  // Checked without a turn of the event loop, so the pause has to take effect within setState
  // itself.
  EXPECT_FALSE(screen->glare().isAnimating());
  const double paused = screen->glare().value();
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
  ASSERT_TRUE(test::spinUntil([&] { return screen->glare().isAnimating(); }, 5000));
  // Resuming has to carry on from the paused value instead of starting again at 0.
  EXPECT_GE(screen->glare().value(), paused);
  // The empty margin at the very corner, outside the hero and the logo.
  QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(3, 3));
  // At scale 1 this point lies in the badge's box, x 570 to 870 and y 712 to 880. The click must
  // be dropped, as the first one has already completed.
  QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(700, 800));
  EXPECT_EQ(completions, 1);
}

// Shown while the sign-in runs: a glare step repaints the logo alone and copies the rest.
TEST(DesktopStartingScreenTest, GlareStepsRepaintOnlyTheLogoOverTheKeptPicture) {
  test::Host host;
  auto* screen = new DesktopStartingScreen([] {});
  (void)host.navigator->push(screen, view::Transition::none());
  host.show(test::kDesktop);
  // The hero's arrival renders the still picture again, so the count is taken only after it.
  ASSERT_TRUE(test::spinUntil([&] { return screen->heroReady(); }, 10000));
  ASSERT_TRUE(test::spinUntil([&] { return screen->stillRenders() >= 1 && screen->glare().isAnimating(); }, 5000));
  // The predicate never holds, so this simply runs events for 100 ms and lets pending paints
  // finish before the spy starts.
  test::spinUntil([] { return false; }, 100);

  struct PaintSpy : QObject {
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        rects.push_back(static_cast<QPaintEvent*>(event)->rect());
      }
      // The event goes on to the screen, which paints as usual while the spy only notes the
      // rectangle.
      return false;
    }
  } spy;
  screen->installEventFilter(&spy);
  const int still = screen->stillRenders();
  test::spinUntil([] { return false; }, 600);
  screen->removeEventFilter(&spy);

  ASSERT_GE(spy.rects.size(), 5U) << "the glare kept repainting";
  // The same box and one-pixel margin that the glare listener passes to update(). A paint reaching
  // beyond it would mean that something besides the glare asked for one.
  const QRect logo = screen->logoBox().toAlignedRect().adjusted(-1, -1, 1, 1);
  for (const QRect& r : spy.rects) {
    EXPECT_TRUE(logo.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  }
  EXPECT_EQ(screen->stillRenders(), still);
  // A new size paints the still part again, once.
  host.show(QSize(1500, 940));
  // Equality, not "at least": once the count has gone past still + 1 the predicate can no longer
  // hold and the wait runs out.
  ASSERT_TRUE(test::spinUntil([&] { return screen->stillRenders() == still + 1; }, 5000));
}

// The hero picture ends in the background: no seam along its box, no darker box behind it.
TEST(DesktopStartingScreenTest, TheHeroFadesIntoTheBackgroundAtItsEdges) {
  const QImage asset(entryAssetPath(QStringLiteral("assets/images/welcome-desktop.png")));
  ASSERT_FALSE(asset.isNull());
  ASSERT_TRUE(asset.hasAlphaChannel());
  // The highest alpha found along the four border lines of the picture file itself, before any
  // mask is applied.
  int edgeAlpha = 0;
  for (int x = 0; x < asset.width(); ++x) {
    edgeAlpha = std::max({edgeAlpha, qAlpha(asset.pixel(x, 0)), qAlpha(asset.pixel(x, asset.height() - 1))});
  }
  for (int y = 0; y < asset.height(); ++y) {
    edgeAlpha = std::max({edgeAlpha, qAlpha(asset.pixel(0, y)), qAlpha(asset.pixel(asset.width() - 1, y))});
  }
  EXPECT_LE(edgeAlpha, 8);  // of 255: the gradients' steps

  test::Host host;
  auto* screen = new DesktopStartingScreen([] {});
  (void)host.navigator->push(screen, view::Transition::none());
  host.show(test::kDesktop);
  ASSERT_TRUE(test::spinUntil([&] { return screen->heroReady(); }, 10000));
  view::testing::flush();
  const QImage shown = test::grab(screen).convertToFormat(QImage::Format_RGB32);
  QImage background(shown.size(), QImage::Format_RGB32);
  {
    // The inner scope ends the painter before the image is read.
    QPainter p(&background);
    EntryPaint::paintDesktopFrame(p, QRectF(background.rect()), 1.0);
  }
  // The hero's box at sf 1: (109, 11), 1221.11 x 785.4; the logo and the badge lie far below
  // its upper edge.
  const auto differs = [&](int x, int y) {
    const QRgb a = shown.pixel(x, y);
    const QRgb b = background.pixel(x, y);
    // The largest difference in any one colour channel, from 0 to 255.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
  };
  int seam = 0;
  for (int x = 100; x < 1340; x += 3) {
    // Rows 7 to 15 straddle the hero's upper edge at 11, and the columns run past both of its
    // corners.
    for (int y = 7; y < 16; ++y) {
      seam = std::max(seam, differs(x, y));
    }
  }
  for (int y = 7; y < 500; y += 3) {
    // Five columns around the left edge at 109 and five around the right edge at 1330.11. The rows
    // stop at 500, above the logo's top at 597.33.
    for (int x : {105, 107, 109, 111, 113, 1326, 1328, 1330, 1332, 1334}) {
      seam = std::max(seam, differs(x, y));
    }
  }
  EXPECT_LE(seam, 3);
  // Inside, the picture is there.
  int inside = 0;
  for (int x = 400; x < 1040; x += 5) {
    inside = std::max(inside, differs(x, 300));
  }
  // Without this check a hero that was not drawn at all would pass the seam test.
  EXPECT_GT(inside, 20);
}

}  // namespace
}  // namespace zelk::screens
