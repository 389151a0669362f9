/*
 * Builds a test image from a seeded generator, pixel by pixel, so the same seed and size repeat
 * the same picture within one build.
 */
#pragma once

#include <QImage>

#include <random>

namespace zelk::testing {

// Premultiplied pixels of every kind: transparent, opaque, faint and in between.
inline QImage premultipliedNoise(int w, int h, unsigned seed, qreal dpr = 1.0) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int kind = static_cast<int>(random() % 4);
      // Kinds 2 and 3 both draw from 0 to 255, about half the pixels.
      const int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(random() % 256);
      // Premultiplied colour must not exceed alpha: with alpha 100, the remainder by 101 gives 0
      // to 100.
      const auto channel = [&] { return a == 0 ? 0 : static_cast<int>(random() % (a + 1)); };
      row[x] = qRgba(channel(), channel(), channel(), a);
    }
  }
  return image;
}

}  // namespace zelk::testing
