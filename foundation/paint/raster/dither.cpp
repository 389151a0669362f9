#include "foundation/paint/raster/dither.h"

#include <QRgba64>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace zelk::paint {
namespace {

// Bit-interleaved reversal of (x ^ y, y): the classic recursive Bayer layout.
constexpr std::array<uint8_t, 256> bayer16() {
  std::array<uint8_t, 256> m{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int v = x ^ y;
      int t = 0;
      for (int bit = 0; bit < 4; ++bit) {
        t |= ((v >> bit) & 1) << (7 - 2 * bit);
        t |= ((y >> bit) & 1) << (6 - 2 * bit);
      }
      m[y * 16 + x] = static_cast<uint8_t>(t);
    }
  }
  return m;
}

constexpr std::array<uint8_t, 256> kBayer = bayer16();
constexpr uint16_t kOpaqueFrom = 0xFFFC;

}  // namespace

int ditherThreshold(int x, int y) { return kBayer[(y & 15) * 16 + (x & 15)]; }

QImage ditherTo8Bit(const QImage& deep, QPoint phase) {
  if (deep.isNull()) {
    return {};
  }
  const QImage source = deep.format() == QImage::Format_RGBA64_Premultiplied
                            ? deep
                            : deep.convertToFormat(QImage::Format_RGBA64_Premultiplied);
  const int w = source.width();
  const int h = source.height();
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(deep.devicePixelRatio());
  // The threshold of a row, spread over 0..65534 so that a channel c becomes
  // floor(c * 255 / 65535 + t) with t in 0..1: never more than a level off.
  std::array<uint32_t, 16> row{};
  bool opaque = true;
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const QRgba64*>(source.constScanLine(y));
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int i = 0; i < 16; ++i) {
      const uint32_t b = static_cast<uint32_t>(ditherThreshold(phase.x() + i, phase.y() + y));
      row[i] = (b * 256 + 128) * 65535u / 65536u;
    }
    uint16_t minAlpha = 0xFFFF;
    for (int x = 0; x < w; ++x) {
      // One threshold for all four channels: a premultiplied colour stays at most
      // its alpha, and greys stay grey.
      const uint32_t t = row[x & 15];
      QRgba64 p = in[x];
      // The 16-bit pipeline leaves some opaque pixels a step or two short.
      if (p.alpha() >= kOpaqueFrom) {
        p.setAlpha(0xFFFF);
      }
      auto level = [t](uint16_t c) { return (uint32_t{c} * 255u + t) / 65535u; };
      line[x] = (level(p.alpha()) << 24) | (level(p.red()) << 16) | (level(p.green()) << 8) | level(p.blue());
      minAlpha = std::min(minAlpha, p.alpha());
    }
    opaque = opaque && minAlpha == 0xFFFF;
  }
  if (opaque) {
    // Blits of an opaque format are plain copies.
    out.reinterpretAsFormat(QImage::Format_RGB32);
  }
  return out;
}

QImage renderDithered(const QRectF& bounds, qreal dpr, const PaintFn& content) {
  const qreal ratio = dpr > 0 ? dpr : 1.0;
  const int w = std::max(1, static_cast<int>(std::ceil(bounds.width() * ratio)));
  const int h = std::max(1, static_cast<int>(std::ceil(bounds.height() * ratio)));
  QImage deep(w, h, QImage::Format_RGBA64_Premultiplied);
  deep.setDevicePixelRatio(ratio);
  deep.fill(Qt::transparent);
  {
    QPainter p(&deep);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(-bounds.topLeft());
    content(p);
  }
  return ditherTo8Bit(deep);
}

void paintDithered(QPainter& target, const QRectF& bounds, const PaintFn& content) {
  if (bounds.isEmpty()) {
    return;
  }
  target.drawImage(bounds.topLeft(), renderDithered(bounds, devicePixelRatioOf(target), content));
}

}  // namespace zelk::paint
