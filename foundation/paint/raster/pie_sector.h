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
  [[nodiscard]] double coverage(int x, int y) const;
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

}  // namespace zelk::paint
