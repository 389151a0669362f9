#include "foundation/paint/raster/alpha_turn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace zelk::paint {

namespace {

// The turn written as alpha alone, or as white with that alpha (premultiplied ARGB32).
template <typename Pixel>
void turnInto(const QImage& source, QImage& target, const QRegion& region, double side, double ratio, double turns,
              double opacity) {
  const double angle = 2 * std::numbers::pi * turns;
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  const double centre = side / 2;
  // Source pixels per logical pixel of the square.
  const double k = source.width() / side;
  const int fade = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
  const int w = source.width();
  const int h = source.height();
  const uchar* bits = source.constBits();
  const qsizetype stride = source.bytesPerLine();
  // Source coordinates in 16.16 fixed point along each row: a float floor per pixel costs
  // more than the sampling itself.
  constexpr double kOne = 65536.0;
  const auto fixed = [](double v) { return static_cast<std::int32_t>(std::lround(v * kOne)); };
  const std::int32_t dx = fixed(cosA * k / ratio);
  const std::int32_t dy = fixed(-sinA * k / ratio);
  for (const QRect& logical : region) {
    const QRect area =
        QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect() & target.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const double ly = (y + 0.5) / ratio - centre;
      const double lx0 = (area.left() + 0.5) / ratio - centre;
      // The inverse turn of the pixel's centre, in source pixels.
      std::int32_t sx = fixed((cosA * lx0 + sinA * ly + centre) * k);
      std::int32_t sy = fixed((-sinA * lx0 + cosA * ly + centre) * k);
      auto* out = reinterpret_cast<Pixel*>(target.scanLine(y));
      for (int x = area.left(); x <= area.right(); ++x, sx += dx, sy += dy) {
        // An arithmetic shift floors negative coordinates too.
        const int ix = sx >> 16;
        const int iy = sy >> 16;
        const int a = (static_cast<unsigned>(ix) < static_cast<unsigned>(w) &&
                       static_cast<unsigned>(iy) < static_cast<unsigned>(h))
                          ? bits[iy * stride + ix]
                          : 0;
        const auto alpha = static_cast<std::uint32_t>((a * fade + 128) >> 8);
        if constexpr (sizeof(Pixel) == 1) {
          out[x] = static_cast<Pixel>(alpha);
        } else {
          out[x] = alpha * 0x01010101u;
        }
      }
    }
  }
}

}  // namespace

void turnAlpha(const QImage& source, QImage& target, const QRegion& region, double side, double ratio, double turns,
               double opacity) {
  Q_ASSERT(source.format() == QImage::Format_Alpha8);
  if (target.format() == QImage::Format_ARGB32_Premultiplied) {
    turnInto<std::uint32_t>(source, target, region, side, ratio, turns, opacity);
    return;
  }
  Q_ASSERT(target.format() == QImage::Format_Alpha8);
  turnInto<uchar>(source, target, region, side, ratio, turns, opacity);
}

}  // namespace zelk::paint
