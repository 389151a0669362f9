#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

#include <span>

namespace zelk::paint {

// The bounds of the ring sector between radii r0 and r1 and angles a0 <= a1 (radians, clockwise
// on screen from the right) about `centre`, padded by two pixels for antialiasing.
[[nodiscard]] QRect sectorBounds(QPointF centre, double r0, double r1, double a0, double a1);

// A pie sector whose sweep is under half a turn, in device pixels: from `start` sweeping `sweep`
// (radians, clockwise on screen from the right) out to `radius` about `centre`.
class PieSector {
 public:
  PieSector(QPointF centre, double radius, double start, double sweep);

  // Whether a point (device pixels) lies inside.
  [[nodiscard]] bool contains(double x, double y) const;
  // The share of device pixel (x, y) inside, as an exact antialiasing rasteriser covers it:
  // where one edge crosses the pixel its exact area, where two meet in it (the tip, the outer
  // corners) counted on a fine grid.
  // The pixels wholly in or out, most of a band's, are told inline.
  [[nodiscard]] double coverage(int x, int y) const {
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
    return _partialCoverage(x, y, px, py, d1, d2, r2);
  }
  // The pixels it can touch.
  [[nodiscard]] QRect bounds() const;
  // Of row y, the pixels [first, last] whose coverage may not be 0, and within them those whose
  // coverage is 1 (an empty span has last < first): a row is worked out per pixel only near the
  // edges.
  struct Span {
    int first, last;
  };
  void rowSpans(int y, Span& maybe, Span& whole) const;

 private:
  // coverage() of a pixel near an edge: (px, py) its centre from the sector's, d1 and d2 its
  // distances inside the edges, r2 its squared distance from the centre.
  [[nodiscard]] double _partialCoverage(int x, int y, double px, double py, double d1, double d2, double r2) const;

  double _cx, _cy, _radius;
  double _start, _sweep;
  // The inward normals of the start and the end edge.
  double _n1x, _n1y, _n2x, _n2y;
};

// A sector filled at `alpha` (0..1) of the fill colour.
struct SectorFill {
  PieSector sector;
  double alpha;
};

// Writes `area` of `frame` (premultiplied ARGB32): the sectors in `colour` (opaque; each later
// one over the earlier), beneath `over` (premultiplied ARGB32, drawn over them), of which
// `keep` (Alpha8) says what share shows: frame = over + colour * sectors * keep. The sectors
// are worked out per pixel only within their bounds, so a thin band costs only its own pixels.
void composeSectorsBeneath(QImage& frame, const QRect& area, QRgb colour, std::span<const SectorFill> fills,
                           const QImage& over, const QImage& keep);
// The same over each of `areas` (a step's bands), the colour's sums per level of keep worked out
// once for them all.
void composeSectorsBeneath(QImage& frame, std::span<const QRect> areas, QRgb colour, std::span<const SectorFill> fills,
                           const QImage& over, const QImage& keep);

}  // namespace zelk::paint
