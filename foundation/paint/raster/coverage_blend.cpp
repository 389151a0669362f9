#include "foundation/paint/raster/coverage_blend.h"

#include <algorithm>
#include <cstdint>

namespace zelk::paint {
namespace {

// Qt's multiplication of four premultiplied channels by a / 255: two channels at a time in the
// 0x00ff00ff lanes, with its rounding.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ffu) * a;
  t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
  t &= 0xff00ffu;
  x = ((x >> 8) & 0xff00ffu) * a;
  x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
  x &= 0xff00ff00u;
  return x | t;
}

// Each row of `image` through `op`, with the row of `coverage` at the same place where it has one.
template <typename Op>
void eachRow(QImage& image, const QImage* coverage, Op op) {
  if (image.isNull()) {
    return;
  }
  Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    const uint32_t* under = nullptr;
    int covered = 0;
    if (coverage && y < coverage->height()) {
      Q_ASSERT(coverage->format() == QImage::Format_ARGB32_Premultiplied);
      under = reinterpret_cast<const uint32_t*>(coverage->constScanLine(y));
      covered = std::min(w, coverage->width());
    }
    op(row, under, covered, w);
  }
}

}  // namespace

void fillSourceOver(QImage& image, QRgb colour) {
  const uint32_t keep = 255 - qAlpha(colour);
  eachRow(image, nullptr, [&](uint32_t* row, const uint32_t*, int, int w) {
    for (int x = 0; x < w; ++x) {
      row[x] = colour + byteMul(row[x], keep);
    }
  });
}

void keepCoverage(QImage& image, const QImage& coverage) {
  eachRow(image, &coverage, [&](uint32_t* row, const uint32_t* under, int covered, int) {
    for (int x = 0; x < covered; ++x) {
      row[x] = byteMul(row[x], under[x] >> 24);
    }
  });
}

void tintAndKeepCoverage(QImage& image, QRgb colour, const QImage& coverage) {
  const uint32_t keep = 255 - qAlpha(colour);
  eachRow(image, &coverage, [&](uint32_t* row, const uint32_t* under, int covered, int w) {
    int x = 0;
    for (; x < covered; ++x) {
      row[x] = byteMul(colour + byteMul(row[x], keep), under[x] >> 24);
    }
    for (; x < w; ++x) {
      row[x] = colour + byteMul(row[x], keep);
    }
  });
}

}  // namespace zelk::paint
