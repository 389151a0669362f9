#include "app/core/widgets/background/animated_background.h"

#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/time/virtual_clock.h"

#include <QCoreApplication>
#include <QRgba64>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

TEST(AnimatedBackground, PresetsByFormFactor) {
  const struct {
    double width;
    AnimatedBackgroundConfig config;
  } cases[] = {{600, AnimatedBackgroundConfig::mobile()},
               {601, AnimatedBackgroundConfig::tablet()},
               {1371, AnimatedBackgroundConfig::desktop()}};
  for (const auto& c : cases) {
    EXPECT_EQ(AnimatedBackgroundConfig::forFormFactor(ResponsiveScale(c.width, 900).formFactor()), c.config) << c.width;
  }
  const auto mobile = AnimatedBackgroundConfig::mobile();
  EXPECT_EQ(mobile.duration, 12000ms);
  EXPECT_DOUBLE_EQ(mobile.orbitX, 0.15);
  EXPECT_TRUE(mobile.glow.elliptical);
  EXPECT_FALSE(AnimatedBackgroundConfig::tablet().glow.elliptical);
}

class AnimatedBackgroundTest : public ::testing::Test {
 protected:
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  anim::AppLifecycle lifecycle;
};

TEST_F(AnimatedBackgroundTest, GlowOrbitsClockwiseFromTheRightAndPausesInPlace) {
  AnimatedZelkBackground background(AnimatedBackgroundConfig::desktop(), new QWidget(), nullptr, scheduler, lifecycle,
                                    clock);
  background.resize(1440, 900);
  const auto& config = background.config();
  QPointF c = AnimatedBackgroundPainter::centerAt(config, background.orbitValue());
  EXPECT_NEAR(c.x(), 0.12, 1e-9);
  EXPECT_NEAR(c.y(), 0.0, 1e-9);
  clock.advance(0ms);  // the first frame starts the loop
  clock.advance(3000ms);
  c = AnimatedBackgroundPainter::centerAt(config, background.orbitValue());
  EXPECT_NEAR(c.x(), 0.0, 0.003);
  EXPECT_NEAR(c.y(), 0.08, 0.001);  // a quarter orbit: below the centre

  lifecycle.setState(anim::AppLifecycleState::Paused);
  const double held = background.orbitValue();
  clock.advance(4000ms);
  EXPECT_EQ(background.orbitValue(), held);
  lifecycle.setState(anim::AppLifecycleState::Resumed);
  clock.advance(1504ms);
  EXPECT_NEAR(background.orbitValue(), held + 1.5 / 12, 0.003);
}

TEST_F(AnimatedBackgroundTest, PaintsTheMovingGlowAndFeedsTheGlassAbove) {
  AnimatedZelkBackground background(AnimatedBackgroundConfig::desktop(), nullptr, nullptr, scheduler, lifecycle, clock);
  background.resize(1440, 900);
  LiquidGlassConfig c;
  c.width = 260;
  c.height = 72;
  c.borderRadius = 36;
  c.arcEndTaper = 1.8;
  auto* glass = new LiquidGlassEffect(c, nullptr, &background);
  glass->move(590, 700);
  glass->setBackdropSource(&background);
  background.show();
  const QImage first = background.grab().toImage();
  // At t = 0 the glow's centre is right of the middle: its dark core is there.
  const int atCore = qRed(first.pixel(720 + static_cast<int>(0.12 * 720), 450));
  EXPECT_NEAR(atCore, 0x0B, 1);
  testing::saveReference(first, "background_desktop_with_glass");
  clock.advance(0ms);
  clock.advance(3000ms);
  const QImage later = background.grab().toImage();
  EXPECT_NEAR(qRed(later.pixel(720, 450 + static_cast<int>(0.08 * 450))), 0x0B, 1);
  background.close();
}

// Painted into an image the background writes its tile straight into the pixels: the same
// pixels as drawing the tile through QPainter, for the whole widget and for a part of it put at
// an offset (render() places the part's corner there).
TEST_F(AnimatedBackgroundTest, WritesItsPixelsAsQPainterDrawsThem) {
  AnimatedZelkBackground background(AnimatedBackgroundConfig::desktop(), nullptr, nullptr, scheduler, lifecycle, clock);
  background.resize(1440, 900);
  background.show();
  clock.advance(2300ms);
  const struct {
    QPoint at;
    QRect part;
  } cases[] = {{{0, 0}, {0, 0, 1440, 900}}, {{13, 7}, {100, 50, 400, 300}}, {{-20, 5}, {0, 880, 1440, 20}}};
  for (const auto& c : cases) {
    QImage written(1500, 950, QImage::Format_ARGB32_Premultiplied);
    written.fill(Qt::red);
    background.render(&written, c.at, QRegion(c.part), QWidget::DrawWindowBackground);
    QImage drawn(written.size(), written.format());
    drawn.fill(Qt::red);
    {
      QPainter p(&drawn);
      p.translate(c.at - c.part.topLeft());
      p.setClipRect(c.part);
      background.paintBackdrop(p, QRectF(c.part));
    }
    EXPECT_EQ(written, drawn) << c.at.x() << "," << c.at.y();
  }
  background.close();
}

// The glow moves in steps of a fifteenth of a second of the frame clock, each at the orbit's
// own place for that moment: two seconds of ticks (125 frames of the scheduler) repaint it at most 30
// times, never twice in one step, and a whole orbit still takes the orbit's duration.
TEST_F(AnimatedBackgroundTest, RepaintsAtTheStepRateAtTheOrbitsOwnPlacesAndLooksLikeTheFullPainter) {
  AnimatedZelkBackground background(AnimatedBackgroundConfig::desktop(), nullptr, nullptr, scheduler, lifecycle, clock);
  background.resize(1440, 900);
  ASSERT_EQ(AnimatedZelkBackground::kStepsPerSecond, 15);
  EXPECT_EQ(background.orbitSteps(), 180);
  struct Counter : QObject {
    AnimatedZelkBackground* background;
    std::vector<double> shownAt;
    explicit Counter(AnimatedZelkBackground* b) : background(b) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        shownAt.push_back(background->shownOrbitValue());
      }
      return false;
    }
  } counter(&background);
  background.installEventFilter(&counter);
  background.show();
  clock.advance(0ms);
  QCoreApplication::processEvents();
  counter.shownAt.clear();
  for (int i = 0; i < 125; ++i) {
    clock.advance(16ms);
    QCoreApplication::processEvents();
  }
  const auto paints = static_cast<int>(counter.shownAt.size());
  EXPECT_LE(paints, 2 * AnimatedZelkBackground::kStepsPerSecond + 1);
  EXPECT_GE(paints, 2 * AnimatedZelkBackground::kStepsPerSecond - 3);
  for (std::size_t i = 1; i < counter.shownAt.size(); ++i) {
    const double steps = (counter.shownAt[i] - counter.shownAt[i - 1]) * background.orbitSteps();
    EXPECT_NEAR(steps, std::round(steps), 1e-6) << "paint " << i << " between steps";
    EXPECT_GT(counter.shownAt[i], counter.shownAt[i - 1]) << "paint " << i << " repeats a step";
  }
  // The steps lie on the frame clock's grid of fifteenths of a second, wherever the orbit began.
  const auto now = static_cast<double>(scheduler.now().count());
  const double sinceStep = now - std::floor(now * 15 / 1000 + 1e-9) * 1000 / 15;
  EXPECT_NEAR(background.orbitValue() - background.shownOrbitValue(), sinceStep / 12000, 1e-9);
  // The shown place trails the orbit by less than one step.
  EXPECT_GE(background.orbitValue(), background.shownOrbitValue());
  EXPECT_LT(background.orbitValue() - background.shownOrbitValue(), 1.0 / background.orbitSteps());
  const double before = background.shownOrbitValue();
  clock.advance(12000ms);
  EXPECT_NEAR(background.shownOrbitValue(), before, 1e-9);

  // The cheaper frame matches the painter's own rendering within a grey level.
  const QImage shown = background.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage reference(1440, 900, QImage::Format_RGB32);
  {
    QPainter p(&reference);
    AnimatedBackgroundPainter::paint(p, QRectF(0, 0, 1440, 900), background.config(), background.shownOrbitValue());
  }
  int worst = 0;
  for (int y = 0; y < 900; y += 7) {
    for (int x = 0; x < 1440; x += 7) {
      worst = std::max(worst, std::abs(qRed(shown.pixel(x, y)) - qRed(reference.pixel(x, y))));
    }
  }
  EXPECT_LE(worst, 1);
  background.close();
}

// Rows of 8 by 8 blocks checked: every third, across the whole glow.
constexpr int kBlock = 8;
constexpr int kBlockRowStep = 3 * kBlock;

// The painter's own rendering at 16 bits per channel, in the checked rows: the
// exact grey to within a twentieth of a level.
QImage exactRendering(const AnimatedBackgroundConfig& config, QSize size, double t) {
  QImage deep(size, QImage::Format_RGBA64_Premultiplied);
  QPainter p(&deep);
  QRegion rows;
  for (int y = 0; y < size.height(); y += kBlockRowStep) {
    rows += QRect(0, y, size.width(), kBlock);
  }
  p.setClipRegion(rows);
  AnimatedBackgroundPainter::paint(p, QRectF(QPointF(0, 0), QSizeF(size)), config, t);
  return deep;
}

// Each preset at several orbit times: what the window shows is the glow at its
// current place within a grey level of the exact colour, without rings (every
// 8 by 8 block averages to the exact mean), and the glow picture is rendered once
// for all those frames.
TEST_F(AnimatedBackgroundTest, FramesAreTheMovedGlowWithinAGreyLevelAndWithoutRings) {
  const struct {
    AnimatedBackgroundConfig config;
    QSize size;
  } cases[] = {{AnimatedBackgroundConfig::mobile(), {393, 852}},
               {AnimatedBackgroundConfig::tablet(), {834, 1194}},
               {AnimatedBackgroundConfig::desktop(), {1440, 900}}};
  for (const auto& c : cases) {
    AnimatedZelkBackground background(c.config, nullptr, nullptr, scheduler, lifecycle, clock);
    background.resize(c.size);
    clock.advance(0ms);
    for (const auto step : {0ms, 1700ms, 4100ms}) {
      clock.advance(step);
      const QImage shown = background.grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QImage exact = exactRendering(c.config, c.size, background.shownOrbitValue());
      double worstPixel = 0, worstBlock = 0;
      for (int by = 0; by + kBlock <= c.size.height(); by += kBlockRowStep) {
        for (int bx = 0; bx + kBlock <= c.size.width(); bx += kBlock) {
          double sum = 0, exactSum = 0;
          for (int y = by; y < by + kBlock; ++y) {
            const auto* shownLine = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            const auto* exactLine = reinterpret_cast<const QRgba64*>(exact.constScanLine(y));
            for (int x = bx; x < bx + kBlock; ++x) {
              const double e = exactLine[x].green() / 257.0;
              const int g = qGreen(shownLine[x]);
              worstPixel = std::max(worstPixel, std::abs(g - e));
              sum += g;
              exactSum += e;
            }
          }
          worstBlock = std::max(worstBlock, std::abs(sum - exactSum) / (kBlock * kBlock));
        }
      }
      EXPECT_LT(worstPixel, 1.1) << c.size.width() << " at " << background.shownOrbitValue();
      EXPECT_LT(worstBlock, 0.15) << c.size.width() << " at " << background.shownOrbitValue();
    }
    EXPECT_EQ(background.tileRenders(), 1) << c.size.width();
    background.resize(c.size + QSize(10, 0));
    (void)background.grab();
    EXPECT_EQ(background.tileRenders(), 2) << c.size.width();
  }
}

// Glass surfaces over the background at one sigma share one blurred picture, and
// keep it while the glow moves; another sigma costs one more. Each sees what
// lies beneath it, blurred.
TEST_F(AnimatedBackgroundTest, GlassSurfacesShareOneBlurPerSigma) {
  AnimatedZelkBackground background(AnimatedBackgroundConfig::desktop(), nullptr, nullptr, scheduler, lifecycle, clock);
  background.resize(1000, 640);
  LiquidGlassConfig button;
  button.width = 260;
  button.height = 72;
  button.borderRadius = 36;
  LiquidGlassConfig card = button;
  card.blurSigma = 20;
  std::vector<LiquidGlassEffect*> surfaces;
  for (const auto& [config, at] : {std::pair{button, QPoint(60, 500)},
                                   {button, QPoint(500, 500)},
                                   {button, QPoint(1000, 100)},
                                   {card, QPoint(300, 250)}}) {
    auto* glass = new LiquidGlassEffect(config, nullptr, &background);
    glass->move(at);
    glass->setBackdropSource(&background);
    surfaces.push_back(glass);
  }
  clock.advance(0ms);
  (void)background.grab();
  EXPECT_EQ(background.blurRenders(), 2);
  clock.advance(700ms);
  (void)background.grab();
  EXPECT_EQ(background.blurRenders(), 2);

  // The shared copy is the blur of what lies beneath each surface, as a blur of a
  // grab would give it.
  for (LiquidGlassEffect* glass : surfaces) {
    const QRectF rect(glass->geometry());
    const double sigma = glass->config().blurSigma;
    const QImage shared = background.blurredBackdrop(rect, sigma, 1.0);
    const double margin = std::ceil(3 * sigma) + 1;
    const QImage own =
        paint::gaussianBlur(paint::grabBackdrop(background, rect.adjusted(-margin, -margin, margin, margin), 1.0),
                            sigma, paint::BlurEdge::Clamp);
    ASSERT_EQ(shared.size(), glass->size());
    int worst = 0;
    for (int y = 0; y < shared.height(); y += 3) {
      for (int x = 0; x < shared.width(); x += 3) {
        worst = std::max(worst, std::abs(qGreen(shared.pixel(x, y)) - qGreen(own.pixel(x + static_cast<int>(margin),
                                                                                       y + static_cast<int>(margin)))));
      }
    }
    EXPECT_LE(worst, 1) << rect.x() << "," << rect.y();
  }
  // A surface that keeps its own buffer gets the same pixels written into it, at every step of
  // the orbit, without a new image.
  const QRectF under(surfaces[3]->geometry());
  QImage buffer;
  background.blurredBackdropInto(buffer, under, card.blurSigma, 1.0);
  const uchar* pixels = buffer.constBits();
  for (int step = 0; step < 3; ++step) {
    clock.advance(700ms);
    (void)background.grab();
    background.blurredBackdropInto(buffer, under, card.blurSigma, 1.0);
    EXPECT_EQ(buffer.constBits(), pixels);
    EXPECT_EQ(buffer, background.blurredBackdrop(under, card.blurSigma, 1.0)) << "step " << step;
  }
  background.resize(990, 640);
  (void)background.grab();
  EXPECT_EQ(background.blurRenders(), 4);
}

}  // namespace
}  // namespace zelk::ui
