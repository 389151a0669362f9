/*
 * Checks the blur against independent measures rather than stored pictures. Synthetic images go
 * through gaussianBlur, and the results are judged by their alpha moments, by byte differences
 * from a slow floating-point convolution, or by exact pixels where the answer is known. The sigmas
 * fall on both sides of the switch from direct passes to a downsampled copy, so each route is
 * exercised. Helpers take sizes or sigmas in device or logical pixels, and the pixel ratio
 * converts between them.
 */
#include "foundation/paint/raster/gaussian_blur.h"

#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelk::paint {
namespace {

// Variances are weighted by alpha and are per axis, in square device pixels.
struct Moments {
  double energy = 0;
  double varianceX = 0;
  double varianceY = 0;
};

// Total alpha and its spread about the centre, in device pixels.
Moments momentsOf(const QImage& image) {
  // The first sweep finds the centroid, which the second needs for the squared distances. The
  // image must be 32 bits per pixel and have some alpha, or the divisions by energy yield NaN.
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

// `size` and `square` count device pixels; `dpr` is only attached afterwards and scales nothing
// here. The square is exactly centred when size - square is even: 301 and 5 give columns 148 to
// 152 about 150.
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

// The oracle: a true Gaussian in floating point, one pass per axis reaching four sigmas, over the
// image as an infinite plane (transparent beyond its edge, or its edge pixels repeated).
QImage referenceBlur(const QImage& image, double sigmaPx, BlurEdge edge) {
  const int w = image.width(), h = image.height();
  const int channels = image.depth() / 8;
  // Sigma 20 reaches 80 pixels to either side, a kernel of 161 taps.
  const int reach = static_cast<int>(std::ceil(4 * sigmaPx));
  std::vector<double> kernel(2 * reach + 1);
  double total = 0;
  for (int i = -reach; i <= reach; ++i) {
    total += kernel[i + reach] = std::exp(-0.5 * i * i / (sigmaPx * sigmaPx));
  }
  // Normalising makes up for the tails cut off at four sigmas, so a flat area keeps its level.
  for (double& k : kernel) {
    k /= total;
  }
  std::vector<double> a(static_cast<size_t>(w) * h * channels), b(a.size());
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < w * channels; ++i) {
      // Takes the stored bytes, so colour is convolved premultiplied, just as the blur does it.
      // Row padding is left out.
      a[static_cast<size_t>(y) * w * channels + i] = image.constScanLine(y)[i];
    }
  }
  const auto pass = [&](const std::vector<double>& from, std::vector<double>& to, bool alongRows) {
    const int length = alongRows ? w : h;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < channels; ++c) {
          double v = 0;
          for (int i = -reach; i <= reach; ++i) {
            int p = (alongRows ? x : y) + i;
            if (p < 0 || p >= length) {
              if (edge == BlurEdge::Transparent) {
                // The skipped weight is not shared out among the other taps; that is what makes
                // the border fade.
                continue;
              }
              p = std::clamp(p, 0, length - 1);
            }
            const int sx = alongRows ? p : x, sy = alongRows ? y : p;
            v += kernel[i + reach] * from[(static_cast<size_t>(sy) * w + sx) * channels + c];
          }
          to[(static_cast<size_t>(y) * w + x) * channels + c] = v;
        }
      }
    }
  };
  // Rows go from `a` to `b` and columns back, so the result is read from `a`. Nothing is rounded
  // to bytes in between.
  pass(a, b, true);
  pass(b, a, false);
  QImage out = image.copy();
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < w * channels; ++i) {
      out.scanLine(y)[i] =
          static_cast<uchar>(std::clamp(std::lround(a[static_cast<size_t>(y) * w * channels + i]), 0L, 255L));
    }
  }
  return out;
}

// Sharp edges, a translucent shape and a thin line, `pad` logical pixels in from each side, on
// nothing or on a backdrop's gradient that reaches the edges.
QImage sceneImage(qreal dpr, int pad, QImage::Format format, bool backdrop) {
  const QSize size(100 + 2 * pad, 80 + 2 * pad);
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The image still has ratio 1 while it is painted, so the scaling is done by hand. Setting the
    // ratio before painting would scale the shapes twice.
    p.scale(dpr, dpr);
    if (backdrop) {
      QLinearGradient gradient(0, 0, size.width() * 0.3, size.height());
      gradient.setColorAt(0, QColor(10, 20, 60));
      gradient.setColorAt(1, QColor(120, 120, 120));
      p.fillRect(QRect(QPoint(), size), gradient);
    }
    p.translate(pad, pad);
    p.fillRect(QRect(10, 8, 30, 20), QColor(255, 40, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 255, 160));
    p.drawEllipse(QPointF(60, 45), 25, 18);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(50, 45), 38, 30);
    p.fillRect(QRect(88, 0, 12, 80), QColor(250, 250, 250));
  }
  QImage out = image.convertToFormat(format);
  out.setDevicePixelRatio(dpr);
  return out;
}

TEST(GaussianBlur, SigmaFromBlurRadius) {
  // Radius 10 gives 10 * 0.57735 + 0.5 = 6.2735. Zero and negative radii must skip the added 0.5
  // and give exactly 0.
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
  // Tolerances are relative. A square 5 wide has variance (25 - 1) / 12 = 2, so sigma 1.5 should
  // bring it to 2 + 2.25 = 4.25, within 8 percent. The image of 301 leaves more than three sigmas
  // around the square even at sigma 20, so the transparent edge swallows hardly any alpha.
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

// Pixel by pixel against the floating-point Gaussian, from the direct passes to the downsampled
// copies: three boxes stay within a few levels of it, and nothing is shifted (an off-centre box
// moved the picture by half a pixel, by several on a downsampled copy). Shapes on nothing with a
// transparent edge, and on a backdrop with the edge repeated.
TEST(GaussianBlur, FollowsAFloatingPointGaussian) {
  constexpr auto kColour = QImage::Format_ARGB32_Premultiplied;
  constexpr auto kGrey = QImage::Format_Grayscale8;
  // `worst` is the largest difference allowed in one channel byte. Sigma 2.5 is the last to run
  // directly and 3 already uses a factor of 2. At 12.5 the factor is 5 and the picture is 188 by
  // 168, so the last cells, 3 pixels across, are tested too.
  const struct {
    double sigma;
    qreal dpr;
    QImage::Format format;
    int worst;
  } cases[] = {
      {0.3, 1, kColour, 3},  {1, 1, kColour, 6},  {0.6, 2, kColour, 6}, {1.5, 1, kColour, 6}, {2.5, 1, kColour, 6},
      {3, 1, kColour, 8},    {4, 1, kColour, 6},  {4, 2, kColour, 8},   {6, 1, kColour, 6},   {8, 1, kColour, 6},
      {12.5, 1, kColour, 8}, {20, 1, kColour, 6}, {1, 1, kGrey, 6},     {4, 1, kGrey, 6},     {12.5, 1, kGrey, 8},
  };
  for (const BlurEdge edge : {BlurEdge::Transparent, BlurEdge::Clamp}) {
    for (const auto& c : cases) {
      const double sigmaPx = c.sigma * c.dpr;
      // In logical pixels, like the scene's own sizes. It holds the shapes 3.5 sigmas off the
      // border, so their blur has nearly died out before the edge rule matters.
      const int pad = static_cast<int>(std::ceil(3.5 * c.sigma));
      const QImage source = sceneImage(c.dpr, pad, c.format, edge == BlurEdge::Clamp);
      const QImage ours = gaussianBlur(source, c.sigma, edge);
      const QImage reference = referenceBlur(source, sigmaPx, edge);
      ASSERT_EQ(ours.format(), reference.format());
      int worst = 0;
      double total = 0;
      int count = 0;
      for (int y = 0; y < source.height(); ++y) {
        // Counts bytes, not pixels: four a pixel in colour, one in grey.
        for (int i = 0; i < source.width() * source.depth() / 8; ++i) {
          const int d = std::abs(ours.constScanLine(y)[i] - reference.constScanLine(y)[i]);
          worst = std::max(worst, d);
          total += d;
          ++count;
        }
      }
      const auto trace = ::testing::Message() << "sigma " << c.sigma << " @" << c.dpr << " format " << c.format
                                              << (edge == BlurEdge::Clamp ? " clamp" : " transparent");
      // The two limits catch different errors: the maximum finds a local one such as a displaced
      // edge, the mean a slight drift over the whole picture.
      EXPECT_LE(worst, c.worst) << trace;
      EXPECT_LT(total / count, 1.0) << trace;
    }
  }
}

// Repeating the edge of a flat colour must return that colour exactly, corners included. With a
// transparent edge about half the weight is lost on each axis at a corner, leaving roughly 255 / 4
// = 64, hence the bound of 100. The middle stays at exactly 255 because the boxes have finite
// reach: at sigma 4 they span 5 cells of 2 pixels to a side, short of the border 15 pixels away.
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
  // 0.1 is positive but under the 0.2 device pixels below which the blur returns early. The source
  // is already premultiplied, so no conversion can alter it either.
  for (double sigma : {0.0, -2.0, 0.1}) {
    EXPECT_EQ(gaussianBlur(source, sigma), source) << sigma;
  }
  EXPECT_TRUE(gaussianBlur(QImage(), 5).isNull());
}

}  // namespace
}  // namespace zelk::paint
