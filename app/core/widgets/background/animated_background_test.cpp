#include "app/core/widgets/background/animated_background.h"

#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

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

TEST_F(AnimatedBackgroundTest, RepaintsAsTheGlowMovesAPixelAndLooksLikeTheFullPainter) {
  AnimatedZelkBackground background(AnimatedBackgroundConfig::desktop(), nullptr, nullptr, scheduler, lifecycle, clock);
  background.resize(1440, 900);
  int paints = 0;
  struct Counter : QObject {
    int* count;
    explicit Counter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter(&paints);
  background.installEventFilter(&counter);
  background.show();
  clock.advance(0ms);
  paints = 0;
  clock.advance(2000ms);  // 125 frames; the glow travels about 66 pixels
  EXPECT_GT(paints, 30);
  EXPECT_LT(paints, 100);

  // The cheaper frame matches the painter's own rendering within a grey level.
  const QImage shown = background.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage reference(1440, 900, QImage::Format_RGB32);
  {
    QPainter p(&reference);
    AnimatedBackgroundPainter::paint(p, QRectF(0, 0, 1440, 900), background.config(), background.orbitValue());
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

}  // namespace
}  // namespace zelk::ui
