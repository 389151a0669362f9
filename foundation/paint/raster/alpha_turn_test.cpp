#include "foundation/paint/raster/alpha_turn.h"

#include "foundation/paint/raster/coverage_blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zelk::paint {
namespace {

QImage noise(QSize size, unsigned seed) {
  QImage image(size, QImage::Format_Alpha8);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> level(0, 255);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      image.scanLine(y)[x] = static_cast<uchar>(level(random));
    }
  }
  return image;
}

// The oracle: each device pixel's centre turned back in floating point and floored. Where
// that point lies within a 64th of a source pixel's edge, either neighbour is right (the fast
// turn steps in 16.16 fixed point).
TEST(AlphaTurn, EachPixelIsTheSourceSampleUnderItsTurnedCentre) {
  struct Case {
    QSize source;
    double side;
    double ratio;
    double turns;
    double opacity;
  };
  const Case cases[] = {
      {{101, 101}, 101, 1.0, 0.0, 1.0},  {{101, 101}, 101, 1.0, 0.13, 1.0}, {{101, 101}, 101, 1.0, 0.25, 0.5},
      {{120, 120}, 60, 2.0, 0.5, 0.75},  {{96, 96}, 77, 1.25, 0.77, 1.0},   {{80, 80}, 80, 1.0, -0.3, 0.0},
      {{150, 150}, 100, 1.5, 1.37, 0.9},
  };
  for (const Case& c : cases) {
    const QImage source = noise(c.source, 11);
    const int px = static_cast<int>(std::ceil(c.side * c.ratio));
    QImage target(px, px, QImage::Format_Alpha8);
    target.fill(7);
    // A band with a hole, as the ring's, and a rectangle reaching past the target.
    const int s = static_cast<int>(c.side);
    QRegion region(0, 0, s, s / 4);
    region += QRect(0, s / 4, s / 5, s / 2);
    region += QRect(s - s / 5, s / 4, s / 5 + 30, s / 2);
    turnAlpha(source, target, region, c.side, c.ratio, c.turns, c.opacity);

    const double angle = 2 * std::numbers::pi * c.turns;
    const double k = source.width() / c.side;
    const double centre = c.side / 2;
    const int fade = static_cast<int>(std::lround(c.opacity * 256));
    QRegion device;
    for (const QRect& r : region) {
      device += QRectF(QPointF(r.topLeft()) * c.ratio, QSizeF(r.size()) * c.ratio).toAlignedRect();
    }
    const auto sample = [&](int ix, int iy) {
      const int a =
          ix >= 0 && iy >= 0 && ix < source.width() && iy < source.height() ? source.constScanLine(iy)[ix] : 0;
      return (a * fade + 128) >> 8;
    };
    for (int y = 0; y < px; ++y) {
      for (int x = 0; x < px; ++x) {
        const int got = target.constScanLine(y)[x];
        if (!device.contains(QPoint(x, y))) {
          ASSERT_EQ(got, 7) << "outside the region at " << x << "," << y;
          continue;
        }
        const double lx = (x + 0.5) / c.ratio - centre;
        const double ly = (y + 0.5) / c.ratio - centre;
        const double sx = (std::cos(angle) * lx + std::sin(angle) * ly + centre) * k;
        const double sy = (-std::sin(angle) * lx + std::cos(angle) * ly + centre) * k;
        const int ix = static_cast<int>(std::floor(sx));
        const int iy = static_cast<int>(std::floor(sy));
        if (got == sample(ix, iy)) {
          continue;
        }
        constexpr double kEdge = 1.0 / 64;
        const bool nearX = sx - ix < kEdge || ix + 1 - sx < kEdge;
        const bool nearY = sy - iy < kEdge || iy + 1 - sy < kEdge;
        bool neighbour = false;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            neighbour = neighbour || ((dx == 0 || nearX) && (dy == 0 || nearY) && got == sample(ix + dx, iy + dy));
          }
        }
        ASSERT_TRUE(neighbour) << "turns " << c.turns << " ratio " << c.ratio << " at " << x << "," << y << ": " << got
                               << " for " << sample(ix, iy);
      }
    }
  }
}

// A pixel's sample does not depend on where the region's rectangles begin: the ring's band may be
// cut into bands of any height and the turn stays the same, pixel for pixel.
TEST(AlphaTurn, APixelSamplesTheSameWhereverTheRegionsRectanglesBegin) {
  const QImage source = noise({150, 150}, 5);
  for (const double ratio : {1.0, 2.0}) {
    for (const double turns : {0.07, 0.31, 0.64}) {
      const int px = static_cast<int>(std::ceil(150 * ratio));
      QImage whole(px, px, QImage::Format_Alpha8);
      whole.fill(0);
      turnAlpha(source, whole, QRegion(0, 0, 150, 150), 150, ratio, turns, 0.8);
      // The same square less a one-column gap that moves from row to row: each row is two
      // rectangles, the second beginning somewhere else on every row.
      QRegion cut;
      for (int y = 0; y < 150; ++y) {
        const int gap = 1 + (y * 37) % 140;
        cut += QRect(0, y, gap, 1);
        cut += QRect(gap + 1, y, 150 - gap - 1, 1);
      }
      QImage pieces(px, px, QImage::Format_Alpha8);
      pieces.fill(0);
      turnAlpha(source, pieces, cut, 150, ratio, turns, 0.8);
      long long apart = 0;
      for (int y = 0; y < px; ++y) {
        for (int x = 0; x < px; ++x) {
          const bool inside = cut.contains(QPoint(static_cast<int>(x / ratio), static_cast<int>(y / ratio)));
          apart += inside && pieces.constScanLine(y)[x] != whole.constScanLine(y)[x];
        }
      }
      EXPECT_EQ(apart, 0) << "ratio " << ratio << " turns " << turns;
    }
  }
}

// Written as white into premultiplied ARGB32, each pixel is the alpha turn's value in all four
// channels, and pixels outside the region stay as they were. The alpha turn takes eight pixels
// at a time where the processor can and the white one goes pixel by pixel, so this also holds
// the two ways to the same sample at every pixel: rows of every length, samples beyond the
// source, and the source's last bytes (a whole square unturned reads its last pixel).
TEST(AlphaTurn, AsWhiteItIsTheAlphaTurnInEveryChannel) {
  struct Case {
    QSize source;
    double side;
    double turns;
    double opacity;
    QRegion region;
  };
  const Case cases[] = {
      {{120, 120}, 100, 0.37, 0.8, QRegion(0, 0, 100, 100).subtracted(QRegion(30, 30, 40, 40))},
      {{64, 64}, 64, 0.0, 1.0, QRegion(0, 0, 64, 64)},
      {{61, 61}, 61, 0.0, 1.0, QRegion(0, 0, 61, 61)},
      {{97, 97}, 90, 0.81, 0.6, QRegion(3, 1, 83, 88).subtracted(QRegion(20, 25, 47, 31))},
  };
  for (const Case& c : cases) {
    const QImage source = noise(c.source, 5);
    for (const double ratio : {1.0, 1.5}) {
      const int px = static_cast<int>(std::ceil(c.side * ratio));
      QImage alpha(px, px, QImage::Format_Alpha8);
      alpha.fill(0);
      turnAlpha(source, alpha, c.region, c.side, ratio, c.turns, c.opacity);
      QImage white(px, px, QImage::Format_ARGB32_Premultiplied);
      white.fill(qRgba(1, 2, 3, 4));
      turnAlpha(source, white, c.region, c.side, ratio, c.turns, c.opacity);
      QRegion device;
      for (const QRect& r : c.region) {
        device += QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toAlignedRect();
      }
      for (int y = 0; y < px; ++y) {
        for (int x = 0; x < px; ++x) {
          const QRgb got = reinterpret_cast<const QRgb*>(white.constScanLine(y))[x];
          const int a = alpha.constScanLine(y)[x];
          ASSERT_EQ(got, device.contains(QPoint(x, y)) ? qRgba(a, a, a, a) : qRgba(1, 2, 3, 4))
              << "source " << c.source.width() << " ratio " << ratio << " at " << x << "," << y;
        }
      }
      if (c.turns == 0 && ratio == 1.0) {
        // Unturned, every sample is the source's own pixel.
        for (int y = 0; y < px; ++y) {
          for (int x = 0; x < px; ++x) {
            ASSERT_EQ(alpha.constScanLine(y)[x], source.constScanLine(y)[x]) << "at " << x << "," << y;
          }
        }
      }
    }
  }
}

// Laid in one pass, the turn leaves the pixels that turning it into a frame and laying that frame
// as white leaves: over opaque and premultiplied targets, at ratios, turns and fades, over areas
// of odd widths (the eight-pixel groups' remainders), reaching past the target, and over a
// source with clear stretches (groups left untouched).
TEST(AlphaTurn, LaidInOnePassItIsTheFrameLaidAsWhite) {
  struct Case {
    QSize source;
    double side;
    double ratio;
    double turns;
    double opacity;
    QRegion area;
    QPoint at;
  };
  const Case cases[] = {
      {{101, 101}, 101, 1.0, 0.0, 1.0, {0, 0, 101, 101}, {5, 3}},
      {{120, 120}, 100, 1.0, 0.37, 0.8, {3, 7, 61, 13}, {0, 0}},
      {{97, 97}, 90, 1.5, 0.81, 0.6, {1, 2, 133, 131}, {9, 4}},
      {{150, 150}, 100, 2.0, -0.42, 1.0, {17, 5, 7, 190}, {30, 12}},
      {{80, 80}, 80, 1.25, 0.25, 0.0, {0, 0, 100, 100}, {2, 2}},
      {{96, 96}, 96, 1.0, 0.6, 1.0, {40, 40, 90, 90}, {60, 60}},
      {{110, 110}, 100, 1.0, 0.17, 0.9, QRegion(0, 0, 100, 100).subtracted(QRegion(23, 21, 51, 57)), {4, 6}},
      {{100, 100}, 100, 1.0, 0.66, 1.0, QRegion(0, 0, 100, 100).subtracted(QRegion(30, 30, 40, 40)), {-9, -4}},
  };
  for (const Case& c : cases) {
    QImage source = noise(c.source, 17);
    // Clear stretches, as between the ring's stops.
    for (int y = 0; y < source.height(); ++y) {
      for (int x = 0; x < source.width(); ++x) {
        if ((x / 11 + y / 7) % 3 == 0) {
          source.scanLine(y)[x] = 0;
        }
      }
    }
    const int px = static_cast<int>(std::ceil(c.side * c.ratio));
    QImage frame(px, px, QImage::Format_Alpha8);
    frame.fill(0);
    turnAlpha(source, frame, QRegion(0, 0, px, px), c.side, c.ratio, c.turns, c.opacity);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
      QImage expected(px + 40, px + 30, format);
      for (int y = 0; y < expected.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(expected.scanLine(y));
        for (int x = 0; x < expected.width(); ++x) {
          const unsigned v = (static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u) >> 8;
          row[x] = format == QImage::Format_RGB32 ? 0xff000000u | v
                                                  : qPremultiply(qRgba(qRed(v), qGreen(v), qBlue(v), (v >> 3) & 0xff));
        }
      }
      QImage got = expected.copy();
      for (const QRect& r : c.area) {
        lightenByAlpha(expected, c.at + r.topLeft(), frame, r);
      }
      turnAlphaLightening(source, got, c.at, c.area, c.side, c.ratio, c.turns, c.opacity);
      for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
          ASSERT_EQ(reinterpret_cast<const QRgb*>(got.constScanLine(y))[x],
                    reinterpret_cast<const QRgb*>(expected.constScanLine(y))[x])
              << "side " << c.side << " ratio " << c.ratio << " turns " << c.turns << " format " << format << " at "
              << x << "," << y;
        }
      }
    }
  }
}

#if defined(__linux__)
// A source that ends where readable memory ends: sampling its last pixels must read nothing
// beyond it (a wider read returns the right byte, so only a fault shows it).
TEST(AlphaTurn, ReadsNothingPastTheSourcesLastByte) {
  const long page = sysconf(_SC_PAGESIZE);
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  constexpr int kSide = 64;
  uchar* bits = static_cast<uchar*>(pages) + page - kSide * kSide;
  const QImage noisy = noise({kSide, kSide}, 3);
  for (int y = 0; y < kSide; ++y) {
    std::memcpy(bits + y * kSide, noisy.constScanLine(y), kSide);
  }
  const QImage source(bits, kSide, kSide, kSide, QImage::Format_Alpha8);
  QImage target(kSide, kSide, QImage::Format_Alpha8);
  target.fill(0);
  turnAlpha(source, target, QRegion(0, 0, kSide, kSide), kSide, 1.0, 0.0, 1.0);
  for (int y = 0; y < kSide; ++y) {
    ASSERT_EQ(std::memcmp(target.constScanLine(y), noisy.constScanLine(y), kSide), 0) << "row " << y;
  }
  munmap(pages, 2 * page);
}
#endif

}  // namespace
}  // namespace zelk::paint
