#include "foundation/paint/raster/pie_sector.h"

#include <QColor>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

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

// Beyond every row of a picture: a bound of a span that no edge limits.
constexpr double kFar = 1e9;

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

double PieSector::_partialCoverage(int x, int y, double px, double py, double d1, double d2, double r2) const {
  const double c1 = edgeCoverage(d1, _n1x, _n1y);
  const double c2 = edgeCoverage(d2, _n2x, _n2y);
  // An edge covers a pixel whole once its line lies farther inside than half the pixel's
  // diagonal: well within the rim, most of the pixels near a straight edge, the arc needs no root.
  constexpr double kWhollyInside = 0.75;
  double c3 = 1.0;
  if (_radius <= kWhollyInside || r2 > (_radius - kWhollyInside) * (_radius - kWhollyInside)) {
    const double r = std::sqrt(r2);
    c3 = r > 0 ? edgeCoverage(_radius - r, px / r, py / r) : 1.0;
  }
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
    // Along a row of samples each edge's test and the rim's hold on one unbroken run (each is
    // monotonic in the sample's offset, the rim's in its distance from the centre's column, as
    // rounded too): the samples inside are those between the first and the last found inside.
    int first = 0;
    while (first < kGrid && !contains(x + (first + 0.5) / kGrid, sy)) {
      ++first;
    }
    if (first == kGrid) {
      continue;
    }
    int last = kGrid - 1;
    while (last > first && !contains(x + (last + 0.5) / kGrid, sy)) {
      --last;
    }
    inside += last - first + 1;
  }
  return static_cast<double>(inside) / (kGrid * kGrid);
}

void PieSector::rowSpans(int y, Span& maybe, Span& whole) const {
  const double py = y + 0.5 - _cy;
  // The offsets px from the centre, on this row, where px * nx + py * ny reaches t (or passes it
  // when strict): coverage() is 0 where an edge's distance is below -1 or the radius above
  // R + 1, and 1 where both distances are above 1 and the radius below R - 1.
  const auto halfPlane = [py](double nx, double ny, double t, bool strict, double& low, double& high) {
    const double rest = t - py * ny;
    if (nx > 0) {
      low = std::max(low, rest / nx);
    } else if (nx < 0) {
      high = std::min(high, rest / nx);
    } else if (strict ? rest >= 0 : rest > 0) {
      low = kFar;
      high = -kFar;
    }
  };
  double low = -kFar, high = kFar;
  halfPlane(_n1x, _n1y, -1, false, low, high);
  halfPlane(_n2x, _n2y, -1, false, low, high);
  const double reach = (_radius + 1) * (_radius + 1) - py * py;
  if (reach < 0) {
    low = kFar;
    high = -kFar;
  } else {
    low = std::max(low, -std::sqrt(reach));
    high = std::min(high, std::sqrt(reach));
  }
  double inLow = -kFar, inHigh = kFar;
  halfPlane(_n1x, _n1y, 1, true, inLow, inHigh);
  halfPlane(_n2x, _n2y, 1, true, inLow, inHigh);
  const double inside = (_radius - 1) * (_radius - 1) - py * py;
  if (_radius <= 1 || inside <= 0) {
    inLow = kFar;
    inHigh = -kFar;
  } else {
    inLow = std::max(inLow, -std::sqrt(inside));
    inHigh = std::min(inHigh, std::sqrt(inside));
  }
  // Pixel x has its centre at px = x + 0.5 - cx. A pixel more on each side of what may be
  // covered, and one less on each side of what is whole, for the rounding of the divisions.
  const auto index = [this](double px) { return std::clamp(px + _cx - 0.5, -kFar, kFar); };
  if (low > high) {
    maybe = {0, -1};
  } else {
    maybe = {static_cast<int>(std::floor(index(low))) - 1, static_cast<int>(std::ceil(index(high))) + 1};
  }
  if (inLow > inHigh) {
    whole = {0, -1};
  } else {
    whole = {static_cast<int>(std::ceil(index(inLow))) + 1, static_cast<int>(std::floor(index(inHigh))) - 1};
  }
}

QRect PieSector::bounds() const { return sectorBounds(QPointF(_cx, _cy), 0, _radius, _start, _start + _sweep); }

namespace {

// The channels of x and y summed, each wrapping on its own as qRgba() packs a sum per channel.
inline QRgb addChannels(QRgb x, QRgb y) { return ((x & 0x7f7f7f7fu) + (y & 0x7f7f7f7fu)) ^ ((x ^ y) & 0x80808080u); }

constexpr std::size_t kMostFills = 4;

// What the sectors add for each level of keep, per set of fills wholly over a pixel (one bit a
// fill): away from every edge a pixel's share of the colour is the same along a run, so its sum
// is looked up rather than worked out. Each table is made the first time a run needs it.
class WholeRuns {
 public:
  WholeRuns(std::span<const SectorFill> fills, std::size_t count, double red, double green, double blue)
      : _fills(fills), _count(count), _red(red), _green(green), _blue(blue) {}

  const QRgb* table(unsigned set) {
    if (!_made[set]) {
      // The fills' alphas combined as the per-pixel path combines them.
      double a = 0;
      for (std::size_t i = 0; i < _count; ++i) {
        const double ai = (set >> i) & 1u ? _fills[i].alpha * 1.0 : 0.0;
        a = i == 0 ? ai : a + ai * (1 - a);
      }
      for (int k = 0; k < 256; ++k) {
        const double w = a * k;
        _tables[set][k] = w == 0 ? 0
                                 : qRgba(static_cast<int>(_red * w + 0.5), static_cast<int>(_green * w + 0.5),
                                         static_cast<int>(_blue * w + 0.5), static_cast<int>(w + 0.5));
      }
      _made[set] = true;
    }
    return _tables[set];
  }

 private:
  std::span<const SectorFill> _fills;
  std::size_t _count;
  double _red, _green, _blue;
  QRgb _tables[1u << kMostFills][256];
  bool _made[1u << kMostFills] = {};
};

// Each fill's bounds and, per row, its spans: the same for every band of a step, which cut the
// rows into many short pieces.
class FillRows {
 public:
  FillRows(std::span<const SectorFill> fills, std::size_t count, int rows) : _fills(fills), _count(count) {
    for (std::size_t i = 0; i < count; ++i) {
      _bounds[i] = fills[i].sector.bounds();
    }
    _rows.resize(static_cast<std::size_t>(std::max(0, rows)) * count);
    _made.resize(static_cast<std::size_t>(std::max(0, rows)));
  }

  [[nodiscard]] const QRect& bounds(std::size_t i) const { return _bounds[i]; }
  // Fill i's spans of row y (within the frame).
  void spans(std::size_t i, int y, PieSector::Span& maybe, PieSector::Span& whole) {
    const auto row = static_cast<std::size_t>(y);
    if (!_made[row]) {
      for (std::size_t j = 0; j < _count; ++j) {
        _fills[j].sector.rowSpans(y, _rows[row * _count + j].maybe, _rows[row * _count + j].whole);
      }
      _made[row] = true;
    }
    maybe = _rows[row * _count + i].maybe;
    whole = _rows[row * _count + i].whole;
  }

 private:
  struct Row {
    PieSector::Span maybe, whole;
  };
  std::span<const SectorFill> _fills;
  std::size_t _count;
  QRect _bounds[kMostFills];
  std::vector<Row> _rows;
  std::vector<bool> _made;
};

void composeArea(QImage& frame, const QRect& area, std::size_t count, std::span<const SectorFill> fills,
                 const QImage& over, const QImage& keep, double red, double green, double blue, FillRows& rows,
                 WholeRuns& runs) {
  const QRect clip = area & frame.rect() & over.rect() & keep.rect();
  QRect bounds[kMostFills];
  for (std::size_t i = 0; i < count; ++i) {
    bounds[i] = rows.bounds(i) & clip;
  }
  if (clip.isEmpty()) {
    return;
  }
  // The rows by their addresses: scanLine() asks for a detach on every row.
  uchar* const frameBits = frame.bits();
  const qsizetype frameStride = frame.bytesPerLine();
  const uchar* const overBits = over.constBits();
  const qsizetype overStride = over.bytesPerLine();
  const uchar* const keepBits = keep.constBits();
  const qsizetype keepStride = keep.bytesPerLine();
  for (int y = clip.top(); y <= clip.bottom(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(frameBits + y * frameStride);
    const auto* under = reinterpret_cast<const QRgb*>(overBits + y * overStride);
    // Outside every sector's bounds `over` alone shows: copied. Within them a pixel is worked
    // out only where a sector may cover it, and only near an edge in full.
    bool inRow[kMostFills];
    PieSector::Span maybe[kMostFills], whole[kMostFills];
    int left = INT_MAX, right = INT_MIN;
    for (std::size_t i = 0; i < count; ++i) {
      inRow[i] = !bounds[i].isEmpty() && y >= bounds[i].top() && y <= bounds[i].bottom();
      if (inRow[i]) {
        rows.spans(i, y, maybe[i], whole[i]);
        maybe[i].first = std::max(maybe[i].first, bounds[i].left());
        maybe[i].last = std::min(maybe[i].last, bounds[i].right());
        inRow[i] = maybe[i].first <= maybe[i].last;
      }
      if (inRow[i]) {
        left = std::min(left, maybe[i].first);
        right = std::max(right, maybe[i].last);
      }
    }
    if (left > right) {
      std::copy(under + clip.left(), under + clip.right() + 1, out + clip.left());
      continue;
    }
    std::copy(under + clip.left(), under + left, out + clip.left());
    std::copy(under + right + 1, under + clip.right() + 1, out + right + 1);
    const uchar* k = keepBits + y * keepStride;
    // The row between left and right in runs over which no fill's span starts or ends.
    int cuts[4 * kMostFills + 1];
    std::size_t cutCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (inRow[i]) {
        for (const int c : {maybe[i].first, maybe[i].last + 1, whole[i].first, whole[i].last + 1}) {
          if (c > left && c <= right) {
            cuts[cutCount++] = c;
          }
        }
      }
    }
    cuts[cutCount++] = right + 1;
    std::sort(cuts, cuts + cutCount);
    int x0 = left;
    for (std::size_t j = 0; j < cutCount; x0 = cuts[j++]) {
      const int to = cuts[j];
      if (to <= x0) {
        continue;
      }
      // Each fill over the run: none of it, all of it, or an edge (worked out per pixel).
      unsigned set = 0;
      bool edge = false;
      bool inside[kMostFills], wholly[kMostFills];
      for (std::size_t i = 0; i < count; ++i) {
        inside[i] = inRow[i] && x0 >= maybe[i].first && x0 <= maybe[i].last;
        wholly[i] = inside[i] && x0 >= whole[i].first && x0 <= whole[i].last;
        if (wholly[i]) {
          set |= 1u << i;
        } else if (inside[i]) {
          edge = true;
        }
      }
      if (!edge) {
        const QRgb* add = runs.table(set);
        for (int x = x0; x < to; ++x) {
          out[x] = addChannels(under[x], add[k[x]]);
        }
        continue;
      }
      // A pixel some fill covers in part: each fill over the ones before it, in the one colour;
      // `over` over all of them.
      const auto partly = [&](int x, const double* cover) {
        double a = 0;
        for (std::size_t i = 0; i < count; ++i) {
          const double ai = inside[i] ? fills[i].alpha * cover[i] : 0.0;
          a = i == 0 ? ai : a + ai * (1 - a);
        }
        const double w = a * k[x];
        if (w == 0) {
          out[x] = under[x];
          return;
        }
        const QRgb r = under[x];
        out[x] = qRgba(qRed(r) + static_cast<int>(red * w + 0.5), qGreen(r) + static_cast<int>(green * w + 0.5),
                       qBlue(r) + static_cast<int>(blue * w + 0.5), qAlpha(r) + static_cast<int>(w + 0.5));
      };
      // Near an edge most pixels still lie wholly in or out of every fill: their sum is the
      // table's for that set of fills. Mostly a single fill's edge crosses the run: only its
      // coverage is worked out, over the fills wholly there.
      std::size_t edges = 0;
      std::size_t only = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (inside[i] && !wholly[i]) {
          ++edges;
          only = i;
        }
      }
      if (edges == 1) {
        const PieSector& sector = fills[only].sector;
        const QRgb* without = runs.table(set);
        const QRgb* with = runs.table(set | (1u << only));
        double cover[kMostFills];
        for (std::size_t i = 0; i < count; ++i) {
          cover[i] = wholly[i] ? 1.0 : 0.0;
        }
        for (int x = x0; x < to; ++x) {
          const double c = sector.coverage(x, y);
          if (c == 0.0) {
            out[x] = addChannels(under[x], without[k[x]]);
          } else if (c == 1.0) {
            out[x] = addChannels(under[x], with[k[x]]);
          } else {
            cover[only] = c;
            partly(x, cover);
          }
        }
        continue;
      }
      for (int x = x0; x < to; ++x) {
        double cover[kMostFills];
        unsigned wholeSet = 0;
        bool partial = false;
        for (std::size_t i = 0; i < count; ++i) {
          cover[i] = !inside[i] ? 0.0 : wholly[i] ? 1.0 : fills[i].sector.coverage(x, y);
          if (cover[i] == 1.0) {
            wholeSet |= 1u << i;
          } else if (cover[i] != 0.0) {
            partial = true;
          }
        }
        if (!partial) {
          out[x] = addChannels(under[x], runs.table(wholeSet)[k[x]]);
          continue;
        }
        partly(x, cover);
      }
    }
  }
}

}  // namespace

void composeSectorsBeneath(QImage& frame, std::span<const QRect> areas, QRgb colour, std::span<const SectorFill> fills,
                           const QImage& over, const QImage& keep) {
  const QColor c = QColor::fromRgba(colour);
  const double red = c.redF(), green = c.greenF(), blue = c.blueF();
  const std::size_t count = std::min(fills.size(), kMostFills);
  WholeRuns runs(fills, count, red, green, blue);
  FillRows rows(fills, count, frame.height());
  for (const QRect& area : areas) {
    composeArea(frame, area, count, fills, over, keep, red, green, blue, rows, runs);
  }
}

void composeSectorsBeneath(QImage& frame, const QRect& area, QRgb colour, std::span<const SectorFill> fills,
                           const QImage& over, const QImage& keep) {
  composeSectorsBeneath(frame, std::span<const QRect>(&area, 1), colour, fills, over, keep);
}

}  // namespace zelk::paint
