#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "foundation/paint/gaussian_blur.h"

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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
