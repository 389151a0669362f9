/*
 * Times the in-place blur on one opaque synthetic scene per size, at pixel ratio 1. Sigmas 4 and
 * 20 both exceed the direct limit of 2.5, so they measure the downsampled path, with factors 2 and
 * 8.
 */
#include "foundation/paint/raster/gaussian_blur.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QImage scene(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter p(&image);
  for (int i = 0; i < 40; ++i) {
    p.fillRect(QRect((i * 97) % w, (i * 53) % h, 120, 80), QColor::fromHsv((i * 37) % 360, 200, 255));
  }
  return image;
}

void blurAt(benchmark::State& state, int w, int h, double sigma) {
  const QImage source = scene(w, h);
  for (auto _ : state) {
    // Shares its pixels with the source until the blur first writes, so the deep copy falls inside
    // the timed loop.
    QImage copy = source;
    zelk::paint::gaussianBlurInPlace(copy, sigma);
    benchmark::DoNotOptimize(copy.constBits());
  }
}

void BM_Blur1000x1000Sigma20(benchmark::State& state) { blurAt(state, 1000, 1000, 20); }
void BM_Blur1440x900Sigma20(benchmark::State& state) { blurAt(state, 1440, 900, 20); }
void BM_Blur1440x900Sigma4(benchmark::State& state) { blurAt(state, 1440, 900, 4); }
BENCHMARK(BM_Blur1000x1000Sigma20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur1440x900Sigma20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur1440x900Sigma4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to precede the application object, which picks its platform plugin on construction.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
