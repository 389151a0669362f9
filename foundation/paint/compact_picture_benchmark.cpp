// The moving background's write of a whole 1440x900 window from its grey picture: plain, and with
// the devices tab's shade (a soft disc wider than the window) and radar picture folded in.

#include "foundation/paint/compact_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using zelk::paint::CompactPicture;

constexpr QSize kWindow(1440, 900);

// A grey picture reaching past the window by the orbit's margin, every level of a dark glow.
CompactPicture glow() {
  QImage image(kWindow + QSize(2 * 120, 2 * 80), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int g = (x * 7 + y * 3 + ((x * y) & 3)) % 40;
      row[x] = qRgb(g, g, g);
    }
  }
  return CompactPicture(image);
}

// The disc's shade: black, most alpha in the middle, fading out past the window's edges.
QImage shade() {
  QImage image(1600, 1040, QImage::Format_Alpha8);
  image.fill(Qt::transparent);
  QPainter p(&image);
  QRadialGradient g(QPointF(800, 520), 700);
  g.setColorAt(0, QColor(0, 0, 0, 200));
  g.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(image.rect(), g);
  return image;
}

// The radar: mostly clear, a few thin rings and one translucent sector.
QImage radar() {
  QImage image(727, 501, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 60), 1.5));
  for (int r : {120, 200, 300}) {
    p.drawEllipse(QPointF(363, 330), r, r);
  }
  QPainterPath sector;
  sector.moveTo(363, 330);
  sector.arcTo(QRectF(63, 30, 600, 600), 20, 40);
  sector.closeSubpath();
  p.fillPath(sector, QColor(255, 255, 255, 40));
  return image;
}

// Between two steps the window's pixels and the pictures leave the caches (the display server reads
// the window, other programs run): with `cold`, each write starts from memory.
void evict(benchmark::State& state, bool cold) {
  if (!cold) {
    return;
  }
  static std::vector<char> other(96 << 20);
  state.PauseTiming();
  for (std::size_t i = 0; i < other.size(); i += 64) {
    other[i] = static_cast<char>(other[i] + 1);
  }
  benchmark::ClobberMemory();
  state.ResumeTiming();
}

void BM_WindowWritePlain(benchmark::State& state) {
  const CompactPicture picture = glow();
  QImage window(kWindow, QImage::Format_RGB32);
  for (auto _ : state) {
    evict(state, state.range(0) != 0);
    picture.writeOpaqueInto(window, {0, 0}, QRect(QPoint(120, 80), kWindow));
    benchmark::DoNotOptimize(window.constBits());
  }
}
BENCHMARK(BM_WindowWritePlain)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WindowWriteShadeAndRadarFolded(benchmark::State& state) {
  const CompactPicture picture = glow();
  const QImage disc = shade();
  const QImage sweep = radar();
  QImage window(kWindow, QImage::Format_RGB32);
  const CompactPicture::Shade laidShade{&disc, {-80, -70}, {80, 0, 1360, 900}};
  const CompactPicture::Over laidOver{&sweep, {397, 42}, {397, 42, 727, 501}};
  for (auto _ : state) {
    evict(state, state.range(0) != 0);
    picture.writeOpaqueInto(window, {0, 0}, QRect(QPoint(120, 80), kWindow), &laidShade, laidOver);
    benchmark::DoNotOptimize(window.constBits());
  }
}
BENCHMARK(BM_WindowWriteShadeAndRadarFolded)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
