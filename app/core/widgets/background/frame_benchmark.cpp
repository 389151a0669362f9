#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/effects/crescent_glow_painter.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "foundation/paint/raster/gaussian_blur.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

using namespace zelk::ui;

// One frame of the desktop background with one glass button, as the window
// paints it: the background widget, then the glass over it with its backdrop.
void BM_DesktopBackgroundFrameWithGlassButton(benchmark::State& state) {
  AnimatedZelkBackground background(AnimatedBackgroundConfig::desktop());
  background.resize(1440, 900);
  LiquidGlassConfig c;
  c.width = 260;
  c.height = 72;
  c.borderRadius = 36;
  c.arcEndTaper = 1.8;
  auto* glass = new LiquidGlassEffect(c, nullptr, &background);
  glass->move(590, 700);
  glass->setBackdropSource(&background);
  QImage frame(1440, 900, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&frame);
    background.render(&p);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_DesktopBackgroundFrameWithGlassButton)->Unit(benchmark::kMillisecond);

// Rendering the home circle's crescent glow once, as the cache does.
void BM_CrescentGlowRender(benchmark::State& state) {
  const double ratio = static_cast<double>(state.range(0));
  for (auto _ : state) {
    QImage image(static_cast<int>(262.5 * ratio) + 1, static_cast<int>(262.5 * ratio) + 1,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    CrescentGlowPainter(4.15159).paint(p, QSizeF(262.5, 262.5));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_CrescentGlowRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
