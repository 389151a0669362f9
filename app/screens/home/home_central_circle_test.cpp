#include "app/screens/home/home_central_circle.h"

#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/animation/step_grid.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/paint/compact_picture.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/raster/alpha_turn.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace zelk::screens {
namespace {

bool waitFor(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

class CentralCircleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RingImageCache::setRenderer({});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
};

TEST_F(CentralCircleTest, RingRenderedOncePerSizeAndRatioAndSharedByCircles) {
  // A size no other test uses, so the process-wide cache starts without it.
  const ui::ResponsiveScale scale(393 * 1.1, 852);
  const int before = RingImageCache::renderCount();
  CentralCircle first(scale);
  EXPECT_EQ(first.ringKey(), (RingKey{static_cast<long long>(340 * scale.scaleFactor()), 10}));
  // The first frames show the emblem alone.
  EXPECT_FALSE(first.showsRing());
  CentralCircle second(scale);
  ASSERT_TRUE(waitFor([&] { return first.showsRing() && second.showsRing(); }));
  EXPECT_EQ(RingImageCache::renderCount() - before, 1);
  CentralCircle third(scale);
  EXPECT_TRUE(third.showsRing());  // from the cache at once
  EXPECT_EQ(RingImageCache::renderCount() - before, 1);

  // The widget is the ring image's side; the circle sits inside with the blur margin.
  const auto& g = first.geometry();
  EXPECT_DOUBLE_EQ(g.margin(), std::ceil(3 * 8.0));
  EXPECT_EQ(first.width(), static_cast<int>(std::ceil(g.side + 2 * g.margin())));
  EXPECT_DOUBLE_EQ(first.circleRect().width(), 340 * scale.scaleFactor());
  const auto image = RingImageCache::find(first.ringKey());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), static_cast<int>(std::ceil(g.imageSide())));

  // A new size renders another image under its own key; the old one stays.
  const RingKey oldKey = first.ringKey();
  first.setScale(ui::ResponsiveScale(1500, 950));
  EXPECT_NE(first.ringKey(), oldKey);
  EXPECT_FALSE(first.showsRing());  // never the old size's image
  ASSERT_TRUE(waitFor([&] { return first.showsRing(); }));
  EXPECT_TRUE(RingImageCache::contains(oldKey));
  EXPECT_DOUBLE_EQ(first.geometry().blur, 7.371);
}

TEST_F(CentralCircleTest, FailedRenderingFreesItsKeyAndIsTriedAgain) {
  std::atomic<int> calls = 0;
  RingImageCache::setRenderer([&](const RingGeometry&, double) -> QImage {
    ++calls;
    throw std::runtime_error("out of memory");
  });
  const ui::ResponsiveScale scale(393 * 0.93, 852);
  auto circle = std::make_unique<CentralCircle>(scale);
  const RingKey key = circle->ringKey();
  EXPECT_TRUE(RingImageCache::isGenerating(key));
  ASSERT_TRUE(waitFor([&] { return !RingImageCache::isGenerating(key); }));
  EXPECT_FALSE(RingImageCache::contains(key));
  EXPECT_FALSE(circle->showsRing());

  // A null image counts as a failure too.
  RingImageCache::setRenderer([&](const RingGeometry&, double) {
    ++calls;
    return QImage();
  });
  circle = std::make_unique<CentralCircle>(scale);
  ASSERT_TRUE(waitFor([&] { return !RingImageCache::isGenerating(key); }));
  EXPECT_FALSE(RingImageCache::contains(key));
  EXPECT_EQ(calls.load(), 2);

  // The next build of that size renders it after all.
  RingImageCache::setRenderer({});
  circle = std::make_unique<CentralCircle>(scale);
  ASSERT_TRUE(waitFor([&] { return circle->showsRing(); }));
  EXPECT_TRUE(RingImageCache::contains(key));
}

TEST_F(CentralCircleTest, RingCacheIsBounded) {
  RingImageCache::setRenderer([](const RingGeometry& g, double) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    (void)g;
    return image;
  });
  std::vector<RingKey> keys;
  for (int i = 0; i < 20; ++i) {
    const RingGeometry g{200.0 + i, 3, 8};
    keys.push_back(RingImageCache::key(g, 1.0));
    RingImageCache::ensure(g, 1.0, nullptr, {});
  }
  ASSERT_TRUE(waitFor([&] { return !RingImageCache::isGenerating(keys.back()); }));
  waitFor([&] { return std::none_of(keys.begin(), keys.end(), RingImageCache::isGenerating); });
  EXPECT_LE(RingImageCache::size(), CentralCircleDesign::kRingCacheEntries);
  EXPECT_TRUE(RingImageCache::contains(keys.back()));
}

TEST_F(CentralCircleTest, RingStrokeLiesInsideTheSquareWithItsSweptAlphas) {
  QImage image = ui::testing::transparentImage(200, 200);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    std::vector<QColor> colors;
    for (double a : CentralCircleDesign::kRingAlphas) {
      colors.push_back(QColor::fromRgbF(1, 1, 1, static_cast<float>(a)));
    }
    CircularGradientBorderPainter(4, colors).paint(p, QSizeF(200, 200));
  }
  // Radius d/2 - w/2: the stroke runs 196..200 at the right (angle 0, alpha 0.5).
  EXPECT_NEAR(qAlpha(image.pixel(198, 100)), 0.5 * 255, 20);
  EXPECT_EQ(qAlpha(image.pixel(190, 100)), 0);
  // Clockwise on screen: the bottom is a quarter turn on, at alpha 0.
  EXPECT_LT(qAlpha(image.pixel(100, 198)), 12);
  // Three eighths on (bottom left) is 0 too, five eighths (top left) 0.2.
  EXPECT_NEAR(qAlpha(image.pixel(static_cast<int>(100 - 98 * 0.7071), static_cast<int>(100 - 98 * 0.7071))), 0.2 * 255,
              20);
}

// The ring is kept as its alpha and turned by hand: it must look as Qt's own turn of the
// white ring would, at every turn and fade.
TEST_F(CentralCircleTest, TurnedRingMatchesQtsRotationOfTheWhiteRing) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  CentralCircle circle(ui::ResponsiveScale(393, 852), nullptr, scheduler);
  ASSERT_TRUE(waitFor([&] { return circle.showsRing(); }));
  const auto kept = RingImageCache::find(circle.ringKey());
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->format(), QImage::Format_Alpha8) << "a white ring is kept as its alpha";
  const QImage white = paint::CompactPicture::fromWhiteAlpha(*kept).copy(kept->rect());
  auto* ring = circle.findChild<QWidget*>(QStringLiteral("centralCircleRing"));
  ASSERT_NE(ring, nullptr);
  const auto& loops = circle.loopingControllers();
  for (const double turns : {0.0, 0.13, 0.5, 0.77}) {
    for (const double fade : {0.0, 0.25}) {
      loops[1]->setValue(turns);
      loops[2]->setValue(fade);
      QImage actual(ring->size(), QImage::Format_ARGB32_Premultiplied);
      actual.fill(Qt::transparent);
      ring->render(&actual, QPoint(), QRegion(), QWidget::DrawChildren);
      QImage expected(ring->size(), QImage::Format_ARGB32_Premultiplied);
      expected.fill(Qt::transparent);
      {
        QPainter p(&expected);
        p.setOpacity(circle.ringOpacity());
        const QPointF centre = QRectF(ring->rect()).center();
        p.translate(centre);
        p.rotate(360.0 * turns);
        p.translate(-centre);
        p.drawImage(QRectF(ring->rect()), white, QRectF(white.rect()));
      }
      int worst = 0;
      long long apart = 0;
      for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
          const QRgb a = actual.pixel(x, y);
          const QRgb e = expected.pixel(x, y);
          EXPECT_TRUE(qRed(a) == qAlpha(a) && qBlue(a) == qAlpha(a)) << "white at " << x << "," << y;
          const int d = std::abs(qAlpha(a) - qAlpha(e));
          worst = std::max(worst, d);
          apart += d > 2;
        }
      }
      // Unfiltered samples may fall on the neighbouring pixel of a blurred stroke.
      EXPECT_LE(worst, 8) << "turns " << turns << " fade " << fade;
      EXPECT_LT(apart, actual.width() * actual.height() / 200) << "turns " << turns << " fade " << fade;
    }
  }
}

// The ring is turned and laid only over its band: the band must hold every pixel a turn of the
// ring reaches (a pixel turned lands at its own distance from the centre, give or take the
// nearest sample), and little else, as the band is turned and laid at every step.
TEST_F(CentralCircleTest, BandHoldsEveryPixelTheTurnedRingReachesAndLittleMore) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  for (const ui::ResponsiveScale& scale : {ui::ResponsiveScale(393, 852), ui::ResponsiveScale(1440, 900)}) {
    CentralCircle circle(scale, nullptr, scheduler);
    ASSERT_TRUE(waitFor([&] { return circle.showsRing(); }));
    const auto kept = RingImageCache::find(circle.ringKey());
    ASSERT_TRUE(kept);
    const CircleRing* ring = circle.ring();
    const double ratio = kept->devicePixelRatio();
    const double c = ring->width() / 2.0;
    double nearest = c;
    double farthest = 0;
    for (int y = 0; y < kept->height(); ++y) {
      for (int x = 0; x < kept->width(); ++x) {
        if (kept->constScanLine(y)[x] != 0) {
          const double d = std::hypot((x + 0.5) / ratio - c, (y + 0.5) / ratio - c);
          nearest = std::min(nearest, d);
          farthest = std::max(farthest, d);
        }
      }
    }
    ASSERT_LT(nearest, farthest);
    const QRegion& band = ring->band();
    long long missed = 0;
    for (int y = 0; y < ring->height(); ++y) {
      for (int x = 0; x < ring->width(); ++x) {
        const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
        missed += d >= nearest - 1.5 && d <= farthest + 1.5 && !band.contains(QPoint(x, y));
      }
    }
    EXPECT_EQ(missed, 0) << "width " << ring->width();
    long long area = 0;
    for (const QRect& r : band) {
      area += static_cast<long long>(r.width()) * r.height();
    }
    const double annulus = std::numbers::pi * (farthest * farthest - nearest * nearest);
    EXPECT_LT(static_cast<double>(area), 1.15 * annulus) << "width " << ring->width();
    // What the band leaves out, a turn over the whole square leaves clear.
    const auto& loops = circle.loopingControllers();
    for (const double turns : {0.0, 0.37, 0.81}) {
      loops[1]->setValue(turns);
      loops[2]->setValue(0.2);
      QImage drawn(ring->size(), QImage::Format_ARGB32_Premultiplied);
      drawn.fill(Qt::transparent);
      const_cast<CircleRing*>(ring)->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
      QImage whole(kept->size(), QImage::Format_Alpha8);
      whole.fill(0);
      paint::turnAlpha(*kept, whole, QRegion(ring->rect()), ring->width(), ratio, ring->shownTurns(),
                       circle.ringOpacity());
      long long apart = 0;
      for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
          apart += qAlpha(drawn.pixel(x, y)) != whole.constScanLine(y)[x];
        }
      }
      EXPECT_EQ(apart, 0) << "width " << ring->width() << " turns " << turns;
    }
  }
}

// Over a window's pixels the ring is laid straight from its alpha; drawn where that cannot be
// (an image of straight alpha) it goes through QPainter. Both must leave the pixels of
// QPainter's source-over of the ring's own picture, white with the turn's alpha.
TEST_F(CentralCircleTest, RingLaidIntoWindowPixelsIsQPaintersBlendOfItsPicture) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  CentralCircle circle(ui::ResponsiveScale(393, 852), nullptr, scheduler);
  ASSERT_TRUE(waitFor([&] { return circle.showsRing(); }));
  auto* ring = circle.findChild<QWidget*>(QStringLiteral("centralCircleRing"));
  ASSERT_NE(ring, nullptr);
  const auto& loops = circle.loopingControllers();
  QImage base(ring->size(), QImage::Format_RGB32);
  for (int y = 0; y < base.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(base.scanLine(y));
    for (int x = 0; x < base.width(); ++x) {
      row[x] = 0xff000000u | ((static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u) >> 8);
    }
  }
  for (const double turns : {0.0, 0.31}) {
    loops[1]->setValue(turns);
    loops[2]->setValue(0.1);
    QImage alone(ring->size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    ring->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
    bool white = true;
    bool drawn = false;
    for (int y = 0; y < alone.height(); ++y) {
      for (int x = 0; x < alone.width(); ++x) {
        const QRgb p = alone.pixel(x, y);
        white = white && qRed(p) == qAlpha(p) && qGreen(p) == qAlpha(p) && qBlue(p) == qAlpha(p);
        drawn = drawn || qAlpha(p) > 0;
      }
    }
    EXPECT_TRUE(white && drawn) << "turns " << turns;
    QImage straightAlpha(ring->size(), QImage::Format_ARGB32);
    straightAlpha.fill(Qt::transparent);
    ring->render(&straightAlpha, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(straightAlpha.convertToFormat(QImage::Format_ARGB32_Premultiplied), alone) << "turns " << turns;
    QImage expected = base.copy();
    {
      QPainter p(&expected);
      p.drawImage(QPointF(0, 0), alone);
    }
    QImage actual = base.copy();
    ring->render(&actual, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(actual, expected) << "turns " << turns;
  }
}

TEST_F(CentralCircleTest, LoopsAndTheirDrawnValues) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  CentralCircle circle(ui::ResponsiveScale(393, 852), nullptr, scheduler);
  const auto& loops = circle.loopingControllers();
  ASSERT_EQ(loops.size(), 3u);
  EXPECT_EQ(loops[0]->duration(), time::Duration(4000));
  EXPECT_EQ(loops[1]->duration(), time::Duration(30000));
  EXPECT_EQ(loops[2]->duration(), time::Duration(8000));
  loops[0]->setValue(0.25);
  EXPECT_DOUBLE_EQ(circle.pulseScale(), 1.02);
  loops[2]->setValue(0.0);
  EXPECT_DOUBLE_EQ(circle.ringOpacity(), 0.75);
  loops[2]->setValue(0.25);
  EXPECT_DOUBLE_EQ(circle.ringOpacity(), 1.0);
  loops[1]->setValue(0.5);
  EXPECT_DOUBLE_EQ(circle.ringTurns(), 0.5);
}

// The ring and the emblem keep their last drawn frame for repaints from beneath: a step of
// the loops past the repaint threshold must show in the next picture, a smaller one not.
TEST_F(CentralCircleTest, CachedFramesFollowTheLoops) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  CentralCircle circle(ui::ResponsiveScale(393, 852), nullptr, scheduler);
  ASSERT_TRUE(waitFor([&] { return circle.showsRing(); }));
  auto* ring = circle.findChild<QWidget*>(QStringLiteral("centralCircleRing"));
  ASSERT_NE(ring, nullptr);
  const auto& loops = circle.loopingControllers();
  const auto picture = [](QWidget* widget) { return widget->grab().toImage(); };

  loops[1]->setValue(0.0);
  loops[2]->setValue(0.0);
  const QImage start = picture(ring);
  loops[1]->setValue(0.0002);  // a fraction of a pixel at the rim
  EXPECT_EQ(picture(ring), start);
  loops[1]->setValue(0.125);
  const QImage turned = picture(ring);
  EXPECT_NE(turned, start) << "a new turn is drawn, not the cached frame";
  loops[2]->setValue(0.25);
  EXPECT_NE(picture(ring), turned) << "the fade is drawn";

  CircleEmblem* emblem = circle.emblem();
  ASSERT_TRUE(waitFor([&] {
    const QImage image = picture(emblem).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); y += 4) {
      for (int x = 0; x < image.width(); x += 4) {
        if (qAlpha(image.pixel(x, y)) > 0) {
          return true;
        }
      }
    }
    return false;
  }));
  loops[0]->setValue(0.0);
  const QImage rest = picture(emblem);
  loops[0]->setValue(0.25);
  const QImage grown = picture(emblem);
  EXPECT_NE(grown, rest) << "the pulse is drawn";
  loops[0]->setValue(0.0);
  EXPECT_EQ(picture(emblem), rest) << "back at rest, the same picture";
  // Repainted from beneath (each step of the background), it is scaled again only once the rim
  // has moved half a pixel: a sixth of a pixel keeps the picture, near one pixel does not.
  const double rim = emblem->width() / 2.0 * CentralCircleDesign::kPulseAmplitude * 2 * std::numbers::pi;
  loops[0]->setValue(0.17 / rim);
  EXPECT_EQ(picture(emblem), rest) << "a sixth of a pixel at the rim";
  loops[0]->setValue(0.9 / rim);
  EXPECT_NE(picture(emblem), rest) << "near a pixel at the rim";
}

// The emblem is scaled only where the composite's ink can reach and laid by its runs: at any
// pulse the picture is the one the whole composite scaled and laid gives, but for a step of a
// level in a few of its pixels, and nothing is lost or added beyond the ink.
TEST_F(CentralCircleTest, EmblemScaledWhereItsInkReachesMatchesTheWholeScaling) {
  constexpr QRgb kBeneath = 0xFF203040;
  struct Restore {
    ~Restore() { CircleEmblem::setScalesInkOnly(true); }
  } restore;
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  for (const auto& [width, height] : {std::pair{393, 852}, std::pair{1440, 900}, std::pair{834, 1194}}) {
    CentralCircle circle(ui::ResponsiveScale(width, height), nullptr, scheduler);
    CircleEmblem* emblem = circle.emblem();
    const auto& loops = circle.loopingControllers();
    const auto picture = [&](double pulse, bool inkOnly) {
      CircleEmblem::setScalesInkOnly(inkOnly);
      // Away and back: scaled afresh at exactly this pulse.
      loops[0]->setValue(pulse + 0.3);
      QImage frame(emblem->size(), QImage::Format_ARGB32_Premultiplied);
      emblem->render(&frame);
      loops[0]->setValue(pulse);
      // Laid over a colour, as over the window's pixels.
      frame.fill(kBeneath);
      emblem->render(&frame);
      return frame;
    };
    ASSERT_TRUE(waitFor([&] {
      picture(0.0, true);
      return emblem->holdsPictures();
    }));
    int inked = 0;
    for (const double pulse : {0.0, 0.013, 0.1, 0.25, 0.377, 0.5, 0.61, 0.75, 0.9}) {
      const QImage whole = picture(pulse, false);
      const QImage inkOnly = picture(pulse, true);
      ASSERT_EQ(inkOnly.size(), whole.size());
      int differing = 0;
      for (int y = 0; y < whole.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(inkOnly.constScanLine(y));
        for (int x = 0; x < whole.width(); ++x) {
          inked += a[x] != kBeneath;
          if (a[x] == b[x]) {
            continue;
          }
          ++differing;
          for (const int shift : {0, 8, 16, 24}) {
            ASSERT_LE(std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff)), 1)
                << width << "x" << height << " at " << pulse << ": " << x << "," << y;
          }
        }
      }
      // A run that starts within a row steps Qt's samples from there, in 16.16 fixed point.
      EXPECT_LE(differing, whole.width() * whole.height() / 100) << width << "x" << height << " at " << pulse;
    }
    EXPECT_GT(inked, 0);
  }
}

// Hidden (its tab offstage) the circle keeps no frame, composite or scaled copy of its own; the
// shared ring and glow stay, so that shown again it draws the same picture at once, as its page
// slides in. With the window in the tray those go too and come back when shown.
TEST_F(CentralCircleTest, HiddenItKeepsNoFramesAndShownAgainDrawsTheSame) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  // A size no other test uses: the ring is this circle's alone.
  const ui::ResponsiveScale scale(393 * 1.2, 852);
  QWidget window;
  auto* circle = new CentralCircle(scale, &window, scheduler);
  window.resize(circle->size());
  window.show();
  const auto& loops = circle->loopingControllers();
  const auto picture = [&] {
    for (auto* loop : loops) {
      loop->setValue(0.125);
    }
    return circle->grab().toImage();
  };
  const auto drawn = [&] { return circle->showsRing() && circle->emblem()->holdsPictures(); };
  const auto waitForDrawn = [&] {
    return waitFor([&] {
      picture();
      return drawn();
    });
  };
  ASSERT_TRUE(waitForDrawn());
  const QImage before = picture();
  const RingKey key = circle->ringKey();

  window.hide();
  EXPECT_FALSE(circle->showsRing());
  EXPECT_FALSE(circle->ring()->holdsFrame());
  EXPECT_FALSE(circle->emblem()->holdsPictures());
  EXPECT_EQ(paint::PictureCacheBase::allBytesFor(circle), 0);
  EXPECT_TRUE(RingImageCache::contains(key));
  EXPECT_TRUE(circle->emblem()->hasImage());

  window.show();
  EXPECT_TRUE(circle->showsRing());
  EXPECT_EQ(picture(), before) << "the first picture shown again is whole";

  // The window in the tray: the shared pictures go as well.
  window.hide();
  paint::PictureCacheBase::releaseAll();
  EXPECT_FALSE(RingImageCache::contains(key));
  EXPECT_FALSE(circle->emblem()->hasImage());
  window.show();
  ASSERT_TRUE(waitForDrawn());
  EXPECT_EQ(picture(), before);
}

// The ring moves only in the frames in which the moving background steps, so that a moving
// ring costs no repaint of its own.
TEST_F(CentralCircleTest, RingMovesInTheBackgroundsSteps) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler(&clock);
  CentralCircle circle(ui::ResponsiveScale(1440, 900), nullptr, scheduler);
  auto* rotation = circle.loopingControllers()[1];
  rotation->repeat();
  ASSERT_TRUE(rotation->isAnimating());
  constexpr int kSteps = ui::AnimatedZelkBackground::kStepsPerSecond;
  double shown = circle.ring()->shownTurns();
  long long lastStep = anim::StepGrid::stepAt(scheduler.now(), kSteps);
  int moves = 0;
  for (int frame = 0; frame < 120; ++frame) {
    clock.advance(anim::FrameScheduler::kFrameInterval);
    const long long step = anim::StepGrid::stepAt(scheduler.now(), kSteps);
    if (circle.ring()->shownTurns() != shown) {
      EXPECT_NE(step, lastStep) << "frame " << frame << " moved the ring between two steps";
      shown = circle.ring()->shownTurns();
      ++moves;
    }
    lastStep = step;
  }
  // About two seconds of frames: one move per step, none in between.
  EXPECT_GE(moves, 2 * kSteps - 2);
  EXPECT_LE(moves, 2 * kSteps);
  EXPECT_NEAR(circle.ring()->shownTurns(), circle.ringTurns(), 1.0 / (kSteps * 30.0) + 1e-9);
}

}  // namespace
}  // namespace zelk::screens
