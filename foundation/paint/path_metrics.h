#pragma once

#include <QPainterPath>
#include <QPointF>

#include <vector>

namespace zelk::paint {

// One contour of a path (a moveto and the segments after it), measured along its length, so a
// part of it can be cut out by distance: what a drawing that traces itself needs per frame.
class ContourMeasure {
 public:
  [[nodiscard]] double length() const { return _length; }
  // True when the contour ends where it began (a closed subpath).
  [[nodiscard]] bool isClosed() const { return _closed; }

  // The part of the contour from `start` to `end` (distances along it, clamped to 0..length),
  // beginning with a moveto. Empty when start > end.
  [[nodiscard]] QPainterPath extract(double start, double end) const;
  // The point at a distance along the contour (clamped).
  [[nodiscard]] QPointF pointAt(double distance) const;

 private:
  friend class PathMetrics;

  struct Segment {
    bool cubic = false;
    QPointF p[4];      // a line uses p[0] and p[1]
    double start = 0;  // distance of p[0] from the contour's start
    double length = 0;
    // For a cubic: (parameter, length from p[0]) at the ends of its flattened pieces, so a
    // distance maps to a parameter by interpolation.
    std::vector<std::pair<double, double>> table;
  };

  // The segment holding a distance and the parameter there.
  [[nodiscard]] std::pair<std::size_t, double> _locate(double distance) const;
  static void _appendPiece(QPainterPath& path, const Segment& segment, double t0, double t1);

  std::vector<Segment> _segments;
  double _length = 0;
  bool _closed = false;
};

// The contours of a path in order. Contours without length (a lone moveto, or segments that
// go nowhere) are left out, as a drawing of them would show nothing.
class PathMetrics {
 public:
  [[nodiscard]] static std::vector<ContourMeasure> measure(const QPainterPath& path);
};

}  // namespace zelk::paint
