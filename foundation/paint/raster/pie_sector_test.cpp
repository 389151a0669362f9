#include "foundation/paint/raster/pie_sector.h"

#include <QColor>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace zelk::paint {
namespace {

constexpr double kPi = std::numbers::pi;

struct SectorCase {
  QPointF centre;
  double radius;
  double start;
  double sweep;
};

// Sectors as the radar draws them and their hard cases: edges along an axis, a sector across
// the start of the circle, thin and wide sweeps, tips off the pixel grid, small radii.
const SectorCase kSectors[] = {
    {{363, 346.97}, 332.355, -2.2, 0.9599310885968813},
    {{196.5, 187.75}, 91.875, 3.1, kPi / 3},
    {{40.25, 40.75}, 30.5, 0, kPi / 2},
    {{40, 40}, 30, -kPi / 2, kPi / 2},
    {{40.5, 40.5}, 25.3, 2 * kPi - 0.4, 0.5},
    {{30.1, 33.7}, 20, 1.234, 0.05},
    {{30.9, 30.2}, 22.4, -1.5, 3.0},
    {{12.3, 12.6}, 4.2, 0.7, 1.1},
};

// The distance from p to the segment from a to b.
double segmentDistance(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a;
  const double t = std::clamp(QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
  const QPointF d = p - (a + t * ab);
  return std::hypot(d.x(), d.y());
}

// The oracle: the share of the pixel's 64 x 64 sample points inside the sector. A pixel whose
// centre lies further than 0.75 from the sector's outline (its two edges and its arc) is
// wholly in or out.
double sampledCoverage(const PieSector& sector, const SectorCase& c, int x, int y) {
  const QPointF p(x + 0.5, y + 0.5);
  const auto at = [&](double a) { return c.centre + c.radius * QPointF(std::cos(a), std::sin(a)); };
  double outline =
      std::min(segmentDistance(p, c.centre, at(c.start)), segmentDistance(p, c.centre, at(c.start + c.sweep)));
  const QPointF v = p - c.centre;
  double angle = std::atan2(v.y(), v.x()) - c.start;
  angle -= 2 * kPi * std::floor(angle / (2 * kPi));
  if (angle <= c.sweep) {
    outline = std::min(outline, std::abs(std::hypot(v.x(), v.y()) - c.radius));
  }
  if (outline > 0.75) {
    return sector.contains(p.x(), p.y()) ? 1.0 : 0.0;
  }
  constexpr int kSamples = 64;
  int inside = 0;
  for (int j = 0; j < kSamples; ++j) {
    for (int i = 0; i < kSamples; ++i) {
      inside += sector.contains(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples);
    }
  }
  return static_cast<double>(inside) / (kSamples * kSamples);
}

// The area of the unit pixel at (x, y) on the side of the line through `on` where the normal `n`
// points: the pixel's square clipped by the half-plane, by its corners.
double halfPlaneArea(int x, int y, QPointF on, QPointF n) {
  const QPointF square[] = {{double(x), double(y)}, {x + 1.0, double(y)}, {x + 1.0, y + 1.0}, {double(x), y + 1.0}};
  std::vector<QPointF> kept;
  for (int i = 0; i < 4; ++i) {
    const QPointF a = square[i];
    const QPointF b = square[(i + 1) % 4];
    const double da = QPointF::dotProduct(a - on, n);
    const double db = QPointF::dotProduct(b - on, n);
    if (da >= 0) {
      kept.push_back(a);
    }
    if ((da >= 0) != (db >= 0)) {
      kept.push_back(a + (b - a) * (da / (da - db)));
    }
  }
  double twice = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const QPointF a = kept[i];
    const QPointF b = kept[(i + 1) % kept.size()];
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return std::abs(twice) / 2;
}

// Along each straight edge, away from the tip, the other edge and the rim, a pixel's coverage is
// exactly its area inside that edge: the arc far off plays no part in it.
TEST(PieSector, AlongAnEdgeTheCoverageIsTheExactAreaInsideIt) {
  int checked = 0;
  for (const SectorCase& c : kSectors) {
    const PieSector sector(c.centre, c.radius, c.start, c.sweep);
    for (const double a : {c.start, c.start + c.sweep}) {
      const QPointF along(std::cos(a), std::sin(a));
      // The inward normal: towards the rest of the sweep.
      const QPointF n = a == c.start ? QPointF(-along.y(), along.x()) : QPointF(along.y(), -along.x());
      for (double r = 3; r < c.radius - 3; r += 0.37) {
        const QPointF p = c.centre + r * along;
        for (int dy = -2; dy <= 2; ++dy) {
          for (int dx = -2; dx <= 2; ++dx) {
            const int x = static_cast<int>(std::floor(p.x())) + dx;
            const int y = static_cast<int>(std::floor(p.y())) + dy;
            const QPointF centre(x + 0.5, y + 0.5);
            const QPointF v = centre - c.centre;
            const double fromCentre = std::hypot(v.x(), v.y());
            const QPointF otherAlong(std::cos(a == c.start ? c.start + c.sweep : c.start),
                                     std::sin(a == c.start ? c.start + c.sweep : c.start));
            const double fromOther = std::abs(v.x() * otherAlong.y() - v.y() * otherAlong.x());
            if (fromCentre < 3 || fromCentre > c.radius - 2 || fromOther < 2 || c.sweep >= kPi / 2 * 3) {
              continue;
            }
            const double want = halfPlaneArea(x, y, c.centre, n);
            if (want == 0 || want == 1) {
              continue;
            }
            EXPECT_NEAR(sector.coverage(x, y), want, 1e-9) << "pixel " << x << "," << y << " of the edge at " << a;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

// Over every pixel near each sector: the coverage is the sampled area, and nothing outside
// the bounds is covered.
TEST(PieSector, CoverageIsTheAreaInsideTheSector) {
  for (const SectorCase& c : kSectors) {
    const PieSector sector(c.centre, c.radius, c.start, c.sweep);
    const QRect bounds = sector.bounds();
    const QRect around =
        QRectF(c.centre - QPointF(c.radius + 3, c.radius + 3), QSizeF(2 * c.radius + 6, 2 * c.radius + 6))
            .toAlignedRect();
    double worst = 0, total = 0, exactTotal = 0;
    for (int y = around.top(); y <= around.bottom(); ++y) {
      for (int x = around.left(); x <= around.right(); ++x) {
        const double exact = sampledCoverage(sector, c, x, y);
        if (!bounds.contains(x, y)) {
          ASSERT_EQ(exact, 0.0) << "bounds miss " << x << "," << y << " of sector at " << c.start;
          continue;
        }
        const double got = sector.coverage(x, y);
        worst = std::max(worst, std::abs(got - exact));
        total += got;
        exactTotal += exact;
      }
    }
    // Arcs are taken as straight within a pixel and corners are counted on a 16 x 16 grid: a
    // few thousandths, a little more where a small radius bends within the pixel.
    EXPECT_LT(worst, c.radius < 10 ? 0.02 : 0.01) << "sector at " << c.start << " sweep " << c.sweep;
    EXPECT_NEAR(total / exactTotal, 1.0, c.radius < 10 ? 0.005 : 0.001) << "sector at " << c.start;
  }
}

// A row's spans hold what coverage() says: outside the span that may be covered every pixel's
// coverage is 0, inside the whole span it is 1, for every case of sector (edges along the axes,
// across the start of the circle, tiny radii) and for edges at many more angles.
TEST(PieSector, RowSpansHoldWhatTheCoverageSays) {
  std::vector<SectorCase> cases(std::begin(kSectors), std::end(kSectors));
  for (int i = 0; i < 48; ++i) {
    cases.push_back({{100.37 + i % 3, 90.61}, 20.0 + 7 * i, -kPi + i * 0.29, 0.2 + (i % 5) * 0.55});
  }
  for (const SectorCase& c : cases) {
    const PieSector sector(c.centre, c.radius, c.start, c.sweep);
    const QRect around =
        QRectF(c.centre - QPointF(c.radius + 4, c.radius + 4), QSizeF(2 * c.radius + 8, 2 * c.radius + 8))
            .toAlignedRect();
    for (int y = around.top(); y <= around.bottom(); ++y) {
      PieSector::Span maybe{}, whole{};
      sector.rowSpans(y, maybe, whole);
      if (whole.first <= whole.last) {
        ASSERT_TRUE(maybe.first <= whole.first && whole.last <= maybe.last) << "row " << y;
      }
      for (int x = around.left(); x <= around.right(); ++x) {
        const double got = sector.coverage(x, y);
        if (x < maybe.first || x > maybe.last) {
          ASSERT_EQ(got, 0.0) << "covered outside the span at " << x << "," << y << " of sector at " << c.start;
        } else if (x >= whole.first && x <= whole.last) {
          ASSERT_EQ(got, 1.0) << "not whole at " << x << "," << y << " of sector at " << c.start;
        }
      }
    }
  }
}

// The oracle of the composition: over + colour * (sectors over each other) * keep, in floating
// point from the sampled coverage.
TEST(PieSector, ComposedBeneathALayerAsTheFloatReference) {
  constexpr QSize kSize(90, 80);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> level(0, 255);
  QImage over(kSize, QImage::Format_ARGB32_Premultiplied);
  QImage keep(kSize, QImage::Format_Alpha8);
  for (int y = 0; y < kSize.height(); ++y) {
    for (int x = 0; x < kSize.width(); ++x) {
      // A faint premultiplied grey over a keep that leaves room for the sectors beneath.
      const int a = level(random) / 4;
      over.setPixel(x, y, qRgba(a / 2, a / 2, a / 2, a));
      keep.scanLine(y)[x] = static_cast<uchar>(std::min(255 - a, level(random)));
    }
  }
  constexpr QRgb kColour = 0xFFD9D9D9;
  const SectorCase sectors[] = {{{45.3, 40.2}, 38.5, -2.2, 0.96}, {{45.3, 40.2}, 25.1, -2.6, kPi / 3}};
  const double alphas[] = {0.15, 0.3};
  const auto make = [](const SectorCase& c) { return PieSector(c.centre, c.radius, c.start, c.sweep); };
  const SectorFill fills[] = {{make(sectors[0]), alphas[0]}, {make(sectors[1]), alphas[1]}};
  const QRect area(10, 5, 70, 60);
  QImage frame(kSize, QImage::Format_ARGB32_Premultiplied);
  frame.fill(qRgba(1, 2, 3, 4));
  composeSectorsBeneath(frame, area, kColour, fills, over, keep);
  int worst = 0;
  for (int y = 0; y < kSize.height(); ++y) {
    for (int x = 0; x < kSize.width(); ++x) {
      const QRgb got = frame.pixel(x, y);
      if (!area.contains(x, y)) {
        ASSERT_EQ(got, qRgba(1, 2, 3, 4)) << "outside the area at " << x << "," << y;
        continue;
      }
      double a = 0;
      for (int i = 0; i < 2; ++i) {
        a += alphas[i] * sampledCoverage(fills[i].sector, sectors[i], x, y) * (1 - a);
      }
      const double w = a * keep.constScanLine(y)[x];
      const QRgb o = over.pixel(x, y);
      const double exact[4] = {qAlpha(o) + w, qRed(o) + w * qRed(kColour) / 255.0,
                               qGreen(o) + w * qGreen(kColour) / 255.0, qBlue(o) + w * qBlue(kColour) / 255.0};
      const int channels[4] = {qAlpha(got), qRed(got), qGreen(got), qBlue(got)};
      for (int i = 0; i < 4; ++i) {
        worst = std::max(worst, static_cast<int>(std::ceil(std::abs(channels[i] - exact[i]) - 0.5)));
      }
    }
  }
  // A level for the rounding and one for the coverage's approximations at the tips.
  EXPECT_LE(worst, 1);
}

// Laid band by band, the composition is bit for bit what working every pixel out alone gives
// (each sector's coverage, the fills over each other, the sum rounded per channel): the runs
// away from the edges take their sums from a table, which must round as the pixel does. Wedges
// overlapping, apart, one within the other, an edge along an axis, and bands that overlap.
TEST(PieSector, ComposedBandsAreEachPixelWorkedOutAlone) {
  constexpr QSize kSize(240, 220);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> level(0, 255);
  QImage over(kSize, QImage::Format_ARGB32_Premultiplied);
  QImage keep(kSize, QImage::Format_Alpha8);
  for (int y = 0; y < kSize.height(); ++y) {
    for (int x = 0; x < kSize.width(); ++x) {
      const int a = level(random) / 3;
      over.setPixel(x, y, qRgba(a / 2, a / 3, a, a));
      // Whole rows of nothing kept and of all kept, as the fade and the rings leave them.
      const int k = y % 37 == 0 ? 0 : y % 41 == 0 ? 255 - a : std::min(255 - a, level(random));
      keep.scanLine(y)[x] = static_cast<uchar>(k);
    }
  }
  constexpr QRgb kColour = 0x59D9C8B7;
  struct Case {
    SectorCase first, second;
  };
  const QPointF centre(120.4, 110.3);
  const Case cases[] = {
      {{centre, 100.5, -2.2, 0.96}, {centre, 60.2, -2.6, kPi / 3}},
      {{centre, 100.5, 0.3, 0.96}, {centre, 60.2, 2.9, kPi / 3}},
      {{centre, 100.5, -1.0, 1.5}, {centre, 60.2, -0.7, 0.4}},
      {{centre, 100.5, 0, kPi / 2}, {centre, 70, -kPi / 2, kPi / 2}},
      {{centre, 100.5, 2 * kPi - 0.4, 0.9}, {centre, 99.9, -0.2, 0.5}},
  };
  const QRect bands[] = {{0, 0, 240, 220}, {10, 12, 33, 40}, {30, 40, 33, 40}, {100, 100, 90, 7},
                         {118, 5, 5, 200}, {60, 90, 1, 1},   {-5, 200, 60, 40}};
  const double alphas[] = {0.15 * 0.35, 0.3 * 0.35};
  for (const Case& c : cases) {
    const auto make = [](const SectorCase& s) { return PieSector(s.centre, s.radius, s.start, s.sweep); };
    const SectorFill fills[] = {{make(c.first), alphas[0]}, {make(c.second), alphas[1]}};
    QImage frame(kSize, QImage::Format_ARGB32_Premultiplied);
    frame.fill(qRgba(1, 2, 3, 4));
    composeSectorsBeneath(frame, std::span<const QRect>(bands), kColour, fills, over, keep);
    QRegion laid;
    for (const QRect& b : bands) {
      laid += b & frame.rect();
    }
    const QColor colour = QColor::fromRgba(kColour);
    for (int y = 0; y < kSize.height(); ++y) {
      for (int x = 0; x < kSize.width(); ++x) {
        const QRgb got = frame.pixel(x, y);
        if (!laid.contains(QPoint(x, y))) {
          ASSERT_EQ(got, qRgba(1, 2, 3, 4)) << "outside the bands at " << x << "," << y;
          continue;
        }
        double a = 0;
        for (std::size_t i = 0; i < 2; ++i) {
          const double ai = alphas[i] * fills[i].sector.coverage(x, y);
          a = i == 0 ? ai : a + ai * (1 - a);
        }
        const double w = a * keep.constScanLine(y)[x];
        const QRgb o = over.pixel(x, y);
        const QRgb want = w == 0 ? o
                                 : qRgba(qRed(o) + static_cast<int>(colour.redF() * w + 0.5),
                                         qGreen(o) + static_cast<int>(colour.greenF() * w + 0.5),
                                         qBlue(o) + static_cast<int>(colour.blueF() * w + 0.5),
                                         qAlpha(o) + static_cast<int>(w + 0.5));
        ASSERT_EQ(got, want) << "at " << x << "," << y << " of the case at " << c.first.start;
      }
    }
  }
}

}  // namespace
}  // namespace zelk::paint
