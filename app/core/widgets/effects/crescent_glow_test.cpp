/*
 * Checks the glow's shape by sampling pixels of a direct painting, and the caching by counting
 * renderings on a virtual clock. Nothing queued runs until a test advances the clock, so the state
 * before, during and after a rendering can each be observed. The cache and the render count are
 * shared by the whole process: the fixture empties the first, and tests compare the second with a
 * value taken earlier.
 */
#include "app/core/widgets/effects/crescent_glow_painter.h"

#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

// About 238 degrees clockwise from the right, so the bright side points to the upper left.
constexpr double kHomeAngle = 4.15159;

// Reads the alpha at an angle and a logical distance from the centre, then scales to device
// pixels. The centre comes from the width alone, so the image must be square.
int alphaAtPolar(const QImage& image, double angle, double radius) {
  const double dpr = image.devicePixelRatio();
  const double c = image.width() / dpr / 2;
  return qAlpha(
      image.pixel(QPointF((c + radius * std::cos(angle)) * dpr, (c + radius * std::sin(angle)) * dpr).toPoint()));
}

TEST(CrescentGlowPainter, BrightTowardsItsAngleWithTheMiddleErased) {
  QImage image = testing::transparentImage(262, 262);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    CrescentGlowPainter(kHomeAngle).paint(p, QSizeF(262, 262));
  }
  testing::saveReference(testing::overBlack(image), "crescent_glow");
  const double r = 131;
  EXPECT_EQ(qAlpha(image.pixel(131, 131)), 0);  // erased middle
  EXPECT_LT(alphaAtPolar(image, kHomeAngle, 0.5 * r), 5);
  // Sampled at 0.95 r, about 124 of 131: inside the circle but far enough out to escape most of
  // the erasing.
  const int main = alphaAtPolar(image, kHomeAngle, 0.95 * r);
  const int counter = alphaAtPolar(image, kHomeAngle + M_PI, 0.95 * r);
  const int side = alphaAtPolar(image, kHomeAngle + M_PI / 2, 0.95 * r);
  EXPECT_GT(main, 40);
  EXPECT_GT(main, counter);
  // The counter-glow needs only to beat half of the side's alpha, a loose bound that leaves room
  // for blur.
  EXPECT_GT(counter, side / 2);
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);  // nothing outside the circle

  // A non-square size paints in the circle of the shorter side, centred.
  QImage wide = testing::transparentImage(300, 100);
  {
    QPainter p(&wide);
    CrescentGlowPainter(kHomeAngle).paint(p, QSizeF(300, 100));
  }
  // 130 left of the centre, while the shorter side allows a radius of only 50.
  EXPECT_EQ(qAlpha(wide.pixel(20, 50)), 0);
  EXPECT_GT(qAlpha(wide.pixel(QPointF(150 + 47 * std::cos(kHomeAngle), 50 + 47 * std::sin(kHomeAngle)).toPoint())), 20);
}

class CachedCrescentGlowTest : public ::testing::Test {
 protected:
  // Images left by an earlier test would make hasImage true at once and skip the rendering under
  // test.
  void SetUp() override { CachedCrescentGlow::_globalCache().clear(); }
  time::VirtualClock clock;
};

TEST_F(CachedCrescentGlowTest, KeyTruncatesTheSizeAndFormatsTheRatio) {
  EXPECT_EQ(CachedCrescentGlow::_cacheKey(262.5, 262.5, 1.0), (GlowKey{262, 262, 10}));
  // 1.25 * 10 is 12.5, which rounds up to 13, while 262.9 is cut down to 262.
  EXPECT_EQ(CachedCrescentGlow::_cacheKey(262.9, 100.1, 1.25), (GlowKey{262, 100, 13}));
  EXPECT_EQ(CachedCrescentGlow::_cacheKey(80, 80, 2), (GlowKey{80, 80, 20}));
}

TEST_F(CachedCrescentGlowTest, RendersOncePerKeyWithThePlaceholderUntilReady) {
  const int before = CachedCrescentGlow::renderCount();
  CachedCrescentGlow base(120.2, 120.2, CrescentGlowPainter(kHomeAngle), 1.0, nullptr, clock);
  // Another angle and a slightly larger size, yet the same key of 120 by 120, so it must wait for
  // the first view's image and not start its own.
  CachedCrescentGlow boost(120.7, 120.7, CrescentGlowPainter(0.5), 1.0, nullptr, clock);
  base.resize(121, 121);
  boost.resize(121, 121);
  EXPECT_EQ(base.cacheKey(), boost.cacheKey());
  EXPECT_FALSE(base.hasImage());
  // The constructor has already claimed the key, although the clock has not moved and nothing is
  // painted.
  EXPECT_TRUE(CachedCrescentGlow::_isGenerating(base.cacheKey()));

  // The first frame: the faint ring only.
  const QImage placeholder = base.grab().toImage();
  testing::saveReference(testing::overBlack(placeholder), "crescent_placeholder");
  EXPECT_EQ(qAlpha(placeholder.pixel(60, 60)), 0);
  // The ring's colour has alpha 0x1A, which is 26; the wide tolerance allows for antialiasing at
  // the edge.
  EXPECT_NEAR(qAlpha(placeholder.pixel(60, 0)), 26, 14);

  // Advancing by nothing still runs jobs that are due now, which is how a zero-delay rendering is
  // let through.
  clock.advance(0ms);
  EXPECT_TRUE(base.hasImage());
  EXPECT_TRUE(boost.hasImage());
  EXPECT_EQ(CachedCrescentGlow::renderCount(), before + 1);
  EXPECT_FALSE(CachedCrescentGlow::_isGenerating(base.cacheKey()));
  const QImage ready = base.grab().toImage();
  EXPECT_GT(qAlpha(ready.pixel(QPointF(60 + 56 * std::cos(kHomeAngle), 60 + 56 * std::sin(kHomeAngle)).toPoint())), 40);
  // Kept as its alpha (the crescents are white) and drawn as the colour rendering would be.
  ASSERT_EQ(CachedCrescentGlow::_globalCache().find(base.cacheKey())->format(), QImage::Format_Alpha8);
  // Repeats by hand what the view does: painted at 120.2 into an image of 121, the size rounded
  // up.
  QImage rendered(121, 121, QImage::Format_ARGB32_Premultiplied);
  rendered.fill(Qt::transparent);
  {
    QPainter p(&rendered);
    p.setRenderHint(QPainter::Antialiasing);
    CrescentGlowPainter(kHomeAngle).paint(p, QSizeF(120.2, 120.2));
  }
  QImage expected(121, 121, QImage::Format_ARGB32_Premultiplied);
  expected.fill(Qt::transparent);
  {
    QPainter p(&expected);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The 121 pixels are squeezed into 120.2 with the same smoothing as in paintEvent; without
    // this step the two pictures would differ by the scaling alone.
    p.drawImage(QRectF(0, 0, 120.2, 120.2), rendered, QRectF(0, 0, 121, 121));
  }
  const QImage shown = ready.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int worst = 0;
  for (int y = 0; y < 121; ++y) {
    for (int x = 0; x < 121; ++x) {
      const QRgb a = shown.pixel(x, y);
      const QRgb e = expected.pixel(x, y);
      // Alpha shows whether the shape survived, and red whether the white was restored from the
      // alpha.
      worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(e)), std::abs(qRed(a) - qRed(e))});
    }
  }
  EXPECT_LE(worst, 1);

  // A view made after the image exists finds it in the constructor and queues nothing.
  CachedCrescentGlow third(120, 120, CrescentGlowPainter(1.0), 1.0, nullptr, clock);
  clock.advance(0ms);
  EXPECT_EQ(CachedCrescentGlow::renderCount(), before + 1);  // shared, not rendered again
}

TEST_F(CachedCrescentGlowTest, AViewGoneBeforeTheImageStillStoresIt) {
  auto view = std::make_unique<CachedCrescentGlow>(90, 90, CrescentGlowPainter(kHomeAngle), 2.0, nullptr, clock);
  // Read while the view still exists; afterwards the key is the only way to find its image.
  const GlowKey key = view->cacheKey();
  view.reset();
  clock.advance(0ms);
  const auto image = CachedCrescentGlow::_globalCache().find(key);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), QSize(180, 180));  // at device resolution
}

TEST_F(CachedCrescentGlowTest, ResizingRendersOnlyOnceTheSizeSettlesAndTheCacheIsBounded) {
  CachedCrescentGlow view(100, 100, CrescentGlowPainter(kHomeAngle), 1.0, nullptr, clock);
  clock.advance(0ms);
  const int before = CachedCrescentGlow::renderCount();
  // A drag through 30 sizes, one every 16 ms.
  for (int i = 1; i <= 30; ++i) {
    // Each step restarts the 150 ms wait after only 16 ms. The whole drag lasts 480 ms, so a timer
    // that was not restarted would have rendered along the way.
    view.setGlowSize(100 + i, 100 + i, 1.0);
    clock.advance(16ms);
  }
  EXPECT_EQ(CachedCrescentGlow::renderCount(), before);
  EXPECT_FALSE(view.hasImage());
  clock.advance(CrescentGlowDesign::kResizeSettle);
  // One image for the final size of 130, none for the 29 sizes passed through.
  EXPECT_EQ(CachedCrescentGlow::renderCount(), before + 1);
  EXPECT_TRUE(view.hasImage());

  for (int i = 0; i < 20; ++i) {
    // Twenty different keys, each given time to settle, against a limit of eight images, so older
    // ones have to make way.
    view.setGlowSize(40 + i, 40 + i, 1.0);
    clock.advance(CrescentGlowDesign::kResizeSettle);
  }
  EXPECT_LE(CachedCrescentGlow::_globalCache().size(), CrescentGlowDesign::kCacheEntries);
}

}  // namespace
}  // namespace zelk::ui
