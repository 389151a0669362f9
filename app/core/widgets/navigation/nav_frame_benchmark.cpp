#include "app/core/widgets/navigation/draw_glow_painter.h"
#include "app/core/widgets/navigation/glass_bottom_nav.h"
#include "app/core/widgets/navigation/nav_icon_table.h"

#include "foundation/time/virtual_clock.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

using namespace zelk::ui;

std::vector<GlassNavItem> items() {
  return {{NavIconTable::kServers, {}, 22},
          {NavIconTable::kDevices, {}, 22},
          {NavIconTable::kHome, {}, 24},
          {NavIconTable::kMultihop, {}, 24},
          {NavIconTable::kSettings, {}, 24}};
}

// One icon of a draw-in frame, tip blur included, at a pixel ratio; range(1) 0 draws a settled
// icon (no tip) for comparison.
void BM_DrawGlowIconFrame(benchmark::State& state) {
  const double dpr = static_cast<double>(state.range(0));
  const double progress = state.range(1) ? 0.5 : 1.0;
  const auto icon = ParsedNavIcon::of(NavIconTable::kServers);
  QImage image(static_cast<int>(44 * dpr), static_cast<int>(44 * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(11, 11);
    DrawGlowPainter(icon, progress).paint(p, QSizeF(22, 22), QRectF(-11, -11, 44, 44));
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_DrawGlowIconFrame)->Args({1, 1})->Args({2, 1})->Args({1, 0})->Args({2, 0})->Unit(benchmark::kMicrosecond);

// A whole bar frame while the ring moves and two icons draw in and out, as the window paints it.
void BM_BottomNavFrameDuringMove(benchmark::State& state) {
  const double dpr = static_cast<double>(state.range(0));
  QWidget window;
  window.resize(393, 852);
  GlassBottomNav bar(
      items(), 0, [](int) {}, &window);
  bar.setCurrentIndex(2);
  QImage frame(bar.size() * dpr, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(dpr);
  for (auto _ : state) {
    frame.fill(Qt::black);
    QPainter p(&frame);
    bar.render(&p);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_BottomNavFrameDuringMove)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
