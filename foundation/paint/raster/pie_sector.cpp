#include "foundation/paint/raster/pie_sector.h"

#include <QColor>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace zelk::paint {
namespace {

// The share of a unit pixel inside the half-plane whose edge lies `d` from the pixel's centre
// (positive inside), for an edge normal with components a >= b >= 0: the exact area.
double halfPlaneCoverage(double d, double a, double b) {
  const double outer = (a + b) / 2;
  const double ad = std::abs(d);
  if (ad >= outer) {
    return d > 0 ? 1.0 : 0.0;
  }
  const double inner = (a - b) / 2;
  if (ad <= inner) {
    return 0.5 + d / a;
  }
  const double t = outer - ad;
  const double corner = t * t / (2 * a * b);
  return d > 0 ? 1 - corner : corner;
}

double edgeCoverage(double d, double nx, double ny) {
  nx = std::abs(nx);
  ny = std::abs(ny);
  return nx >= ny ? halfPlaneCoverage(d, nx, ny) : halfPlaneCoverage(d, ny, nx);
}

}  // namespace

QRect sectorBounds(QPointF centre, double r0, double r1, double a0, double a1) {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  auto add = [&](double r, double a) {
    const double x = centre.x() + r * std::cos(a);
    const double y = centre.y() + r * std::sin(a);
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  };
  for (const double r : {r0, r1}) {
    add(r, a0);
    add(r, a1);
  }
  // The outer arc's extremes where it crosses an axis.
  constexpr double kQuarter = std::numbers::pi / 2;
  for (double q = std::ceil(a0 / kQuarter) * kQuarter; q < a1; q += kQuarter) {
    add(r1, q);
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-2, -2, 2, 2).toAlignedRect();
}

PieSector::PieSector(QPointF centre, double radius, double start, double sweep)
    : _cx(centre.x()),
      _cy(centre.y()),
      _radius(radius),
      _start(start),
      _sweep(sweep),
      _n1x(-std::sin(start)),
      _n1y(std::cos(start)),
      _n2x(std::sin(start + sweep)),
      _n2y(-std::cos(start + sweep)) {}

bool PieSector::contains(double x, double y) const {
  const double px = x - _cx;
  const double py = y - _cy;
  return px * _n1x + py * _n1y >= 0 && px * _n2x + py * _n2y >= 0 && px * px + py * py <= _radius * _radius;
}

double PieSector::coverage(int x, int y) const {
  const double px = x + 0.5 - _cx;
  const double py = y + 0.5 - _cy;
  const double d1 = px * _n1x + py * _n1y;
  const double d2 = px * _n2x + py * _n2y;
  // A pixel's centre lies within 0.71 of every line through the pixel.
  if (d1 < -1 || d2 < -1) {
    return 0;
  }
  const double r2 = px * px + py * py;
  if (r2 > (_radius + 1) * (_radius + 1)) {
    return 0;
  }
  if (d1 > 1 && d2 > 1 && _radius > 1 && r2 < (_radius - 1) * (_radius - 1)) {
    return 1;
  }
  const double r = std::sqrt(r2);
  const double c1 = edgeCoverage(d1, _n1x, _n1y);
  const double c2 = edgeCoverage(d2, _n2x, _n2y);
  const double c3 = r > 0 ? edgeCoverage(_radius - r, px / r, py / r) : 1.0;
  if (c1 == 0 || c2 == 0 || c3 == 0) {
    return 0;
  }
  const int partial = (c1 < 1) + (c2 < 1) + (c3 < 1);
  if (partial <= 1) {
    return c1 * c2 * c3;
  }
  constexpr int kGrid = 16;
  int inside = 0;
  for (int j = 0; j < kGrid; ++j) {
    const double sy = y + (j + 0.5) / kGrid;
    for (int i = 0; i < kGrid; ++i) {
      inside += contains(x + (i + 0.5) / kGrid, sy);
    }
  }
  return static_cast<double>(inside) / (kGrid * kGrid);
}

QRect PieSector::bounds() const { return sectorBounds(QPointF(_cx, _cy), 0, _radius, _start, _start + _sweep); }

void composeSectorsBeneath(QImage& frame, const QRect& area, QRgb colour, std::span<const SectorFill> fills,
                           const QImage& over, const QImage& keep) {
  const QRect clip = area & frame.rect() & over.rect() & keep.rect();
  const QColor c = QColor::fromRgba(colour);
  const double red = c.redF(), green = c.greenF(), blue = c.blueF();
  constexpr std::size_t kMostFills = 4;
  QRect bounds[kMostFills];
  const std::size_t count = std::min(fills.size(), kMostFills);
  for (std::size_t i = 0; i < count; ++i) {
    bounds[i] = fills[i].sector.bounds() & clip;
  }
  for (int y = clip.top(); y <= clip.bottom(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
    const auto* under = reinterpret_cast<const QRgb*>(over.constScanLine(y));
    std::copy(under + clip.left(), under + clip.right() + 1, out + clip.left());
    // Outside every sector's bounds `over` alone shows: whole rows of it copied.
    bool inRow[kMostFills];
    int left = INT_MAX, right = INT_MIN;
    for (std::size_t i = 0; i < count; ++i) {
      inRow[i] = !bounds[i].isEmpty() && y >= bounds[i].top() && y <= bounds[i].bottom();
      if (inRow[i]) {
        left = std::min(left, bounds[i].left());
        right = std::max(right, bounds[i].right());
      }
    }
    const uchar* k = keep.constScanLine(y);
    for (int x = left; x <= right; ++x) {
      // Each fill over the ones before it, in the one colour; `over` over all of them.
      double a = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const double ai = inRow[i] && x >= bounds[i].left() && x <= bounds[i].right()
                              ? fills[i].alpha * fills[i].sector.coverage(x, y)
                              : 0.0;
        a = i == 0 ? ai : a + ai * (1 - a);
      }
      const double w = a * k[x];
      if (w == 0) {
        continue;
      }
      const QRgb r = under[x];
      out[x] = qRgba(qRed(r) + static_cast<int>(red * w + 0.5), qGreen(r) + static_cast<int>(green * w + 0.5),
                     qBlue(r) + static_cast<int>(blue * w + 0.5), qAlpha(r) + static_cast<int>(w + 0.5));
    }
  }
}

}  // namespace zelk::paint
