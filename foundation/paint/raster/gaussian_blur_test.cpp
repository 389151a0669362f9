#include "foundation/paint/raster/gaussian_blur.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace zelk::paint {
namespace {

struct Moments {
  double energy = 0;
  double varianceX = 0;
  double varianceY = 0;
};

// Total alpha and its spread about the centre, in device pixels.
Moments momentsOf(const QImage& image) {
  Moments m;
  double sx = 0, sy = 0;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const double a = qAlpha(line[x]);
      m.energy += a;
      sx += a * x;
      sy += a * y;
    }
  }
  const double cx = sx / m.energy, cy = sy / m.energy;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const double a = qAlpha(line[x]);
      m.varianceX += a * (x - cx) * (x - cx);
      m.varianceY += a * (y - cy) * (y - cy);
    }
  }
  m.varianceX /= m.energy;
  m.varianceY /= m.energy;
  return m;
}

QImage squareImage(int size, int square, qreal dpr) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const int from = (size - square) / 2;
  for (int y = from; y < from + square; ++y) {
    for (int x = from; x < from + square; ++x) {
      image.setPixel(x, y, qRgba(255, 255, 255, 255));
    }
  }
  image.setDevicePixelRatio(dpr);
  return image;
}

TEST(GaussianBlur, SigmaFromBlurRadius) {
  const struct {
    double radius;
    double sigma;
  } cases[] = {{0, 0}, {-3, 0}, {1, 1.07735}, {10, 6.2735}, {3.23, 2.3648}};
  for (const auto& c : cases) {
    EXPECT_NEAR(sigmaFromBlurRadius(c.radius), c.sigma, 1e-4) << c.radius;
  }
}

// A blurred square's spread is its own plus sigma squared, the energy stays, and
// the sigma is in logical pixels: at ratio 2 it covers twice the device pixels.
TEST(GaussianBlur, MatchesGaussianVarianceAndKeepsEnergy) {
  const struct {
    double sigma;
    qreal dpr;
    int square;
    double tolerance;
  } cases[] = {
      {1.5, 1.0, 5, 0.08}, {3.0, 1.0, 9, 0.06}, {3.0, 2.0, 9, 0.08}, {12.0, 1.0, 21, 0.10}, {20.0, 1.0, 21, 0.10},
  };
  for (const auto& c : cases) {
    const QImage source = squareImage(301, c.square, c.dpr);
    const Moments before = momentsOf(source);
    const QImage blurred = gaussianBlur(source, c.sigma);
    EXPECT_EQ(blurred.size(), source.size());
    EXPECT_EQ(blurred.devicePixelRatio(), c.dpr);
    const Moments after = momentsOf(blurred);
    const double sigmaPx = c.sigma * c.dpr;
    const double expected = before.varianceX + sigmaPx * sigmaPx;
    EXPECT_NEAR(after.energy / before.energy, 1.0, 0.02) << c.sigma << " @" << c.dpr;
    EXPECT_NEAR(after.varianceX / expected, 1.0, c.tolerance) << c.sigma << " @" << c.dpr;
    EXPECT_NEAR(after.varianceY / expected, 1.0, c.tolerance) << c.sigma << " @" << c.dpr;
  }
}

TEST(GaussianBlur, EdgeModes) {
  QImage red(40, 30, QImage::Format_ARGB32_Premultiplied);
  red.fill(QColor(255, 0, 0));
  const QImage clamped = gaussianBlur(red, 4.0, BlurEdge::Clamp);
  const QImage faded = gaussianBlur(red, 4.0, BlurEdge::Transparent);
  for (const QPoint p : {QPoint(0, 0), QPoint(39, 29), QPoint(20, 0), QPoint(20, 15)}) {
    EXPECT_EQ(clamped.pixelColor(p), QColor(255, 0, 0)) << p.x() << "," << p.y();
  }
  EXPECT_LT(faded.pixelColor(0, 0).alpha(), 100);
  EXPECT_EQ(faded.pixelColor(20, 15).alpha(), 255);
}

TEST(GaussianBlur, NoSigmaLeavesImage) {
  const QImage source = squareImage(20, 4, 1.0);
  for (double sigma : {0.0, -2.0, 0.1}) {
    EXPECT_EQ(gaussianBlur(source, sigma), source) << sigma;
  }
  EXPECT_TRUE(gaussianBlur(QImage(), 5).isNull());
}

}  // namespace
}  // namespace zelk::paint
