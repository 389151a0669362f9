/*
 * Makes a QPainterPath addressable by distance along it. measure() starts a new contour at each
 * move and stores its lines and cubics with their start and length, flattening each cubic into a
 * table of parameter against running length. _locate() uses these to turn a distance into a
 * segment index and a parameter, and pointAt() and extract() build on it. extract() cuts the
 * cubics themselves, so its result keeps real curves rather than short lines.
 */
#include "foundation/paint/path_metrics.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace zelk::paint {
namespace {

// Flattening stops once a piece's control polygon is within this share of its chord, but
// never before a few halvings, so the parameter follows the length closely on long curves.
constexpr double kFlatness = 1e-4;
// Depth counts from 0, so a cubic becomes at least 8 pieces and at most 4096.
constexpr int kMinDepth = 3;
constexpr int kMaxDepth = 12;

double distance(const QPointF& a, const QPointF& b) { return QLineF(a, b).length(); }
QPointF lerp(const QPointF& a, const QPointF& b, double t) { return a + (b - a) * t; }

// de Casteljau: the halves of a cubic at t.
void splitCubic(const QPointF (&p)[4], double t, QPointF (&left)[4], QPointF (&right)[4]) {
  const QPointF ab = lerp(p[0], p[1], t), bc = lerp(p[1], p[2], t), cd = lerp(p[2], p[3], t);
  const QPointF abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
  const QPointF mid = lerp(abc, bcd, t);
  left[0] = p[0], left[1] = ab, left[2] = abc, left[3] = mid;
  right[0] = mid, right[1] = bcd, right[2] = cd, right[3] = p[3];
}

QPointF cubicAt(const QPointF (&p)[4], double t) {
  const double u = 1 - t;
  return p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) + p[3] * (t * t * t);
}

// The left half is done before the right, so table entries are appended with rising parameter and
// length, the order the binary search in _locate() depends on.
void flatten(const QPointF (&p)[4], double t0, double t1, int depth, std::vector<std::pair<double, double>>& table,
             double& length) {
  const double chord = distance(p[0], p[3]);
  const double polygon = distance(p[0], p[1]) + distance(p[1], p[2]) + distance(p[2], p[3]);
  if (depth >= kMaxDepth || (depth >= kMinDepth && polygon - chord <= kFlatness * std::max(polygon, 1e-12))) {
    // Between chord and control polygon; close to the true length of a flat piece.
    length += (2 * chord + polygon) / 3;
    table.emplace_back(t1, length);
    return;
  }
  QPointF left[4], right[4];
  splitCubic(p, 0.5, left, right);
  const double mid = (t0 + t1) / 2;
  flatten(left, t0, mid, depth + 1, table, length);
  flatten(right, mid, t1, depth + 1, table, length);
}

}  // namespace

// Needs at least one segment, which both callers check first. Distances outside the contour are
// clamped to its ends.
std::pair<std::size_t, double> ContourMeasure::_locate(double d) const {
  d = std::clamp(d, 0.0, _length);
  // The last segment that starts at or before d.
  auto it = std::upper_bound(_segments.begin(), _segments.end(), d,
                             [](double value, const Segment& s) { return value < s.start; });
  // On a shared boundary the later segment wins: with starts at 0 and 10, a distance of 10 gives
  // index 1 and parameter 0.
  const std::size_t index = it == _segments.begin() ? 0 : static_cast<std::size_t>(it - _segments.begin()) - 1;
  const Segment& s = _segments[index];
  const double local = std::clamp(d - s.start, 0.0, s.length);
  if (s.length <= 0) {
    return {index, 0.0};
  }
  if (!s.cubic) {
    return {index, local / s.length};
  }
  // Entries mark the end of each piece, so the first piece interpolates from zero. Between (0.125,
  // 2) and (0.25, 6), a local distance of 4 is halfway and gives 0.1875.
  auto entry = std::lower_bound(s.table.begin(), s.table.end(), local,
                                [](const std::pair<double, double>& e, double value) { return e.second < value; });
  if (entry == s.table.end()) {
    return {index, 1.0};
  }
  const double tHigh = entry->first, lHigh = entry->second;
  const double tLow = entry == s.table.begin() ? 0.0 : std::prev(entry)->first;
  const double lLow = entry == s.table.begin() ? 0.0 : std::prev(entry)->second;
  const double f = lHigh > lLow ? (local - lLow) / (lHigh - lLow) : 0.0;
  return {index, tLow + (tHigh - tLow) * f};
}

QPointF ContourMeasure::pointAt(double d) const {
  if (_segments.empty()) {
    return {};
  }
  const auto [index, t] = _locate(d);
  const Segment& s = _segments[index];
  return s.cubic ? cubicAt(s.p, t) : lerp(s.p[0], s.p[1], t);
}

// Draws on from the path's current position, which must already be the point at t0; adding no move
// here keeps the pieces in one connected contour.
void ContourMeasure::_appendPiece(QPainterPath& path, const Segment& s, double t0, double t1) {
  // An empty range adds nothing, as when an extract ends exactly where its last segment starts.
  if (!(t0 < t1)) {
    return;
  }
  if (!s.cubic) {
    path.lineTo(lerp(s.p[0], s.p[1], t1));
    return;
  }
  QPointF head[4], tail[4], piece[4], rest[4];
  if (t1 < 1) {
    splitCubic(s.p, t1, head, tail);
  } else {
    std::copy(std::begin(s.p), std::end(s.p), head);
  }
  if (t0 > 0) {
    // The head now runs from 0 to 1 over what was 0 to t1, so t0 is rescaled: for 0.25 to 0.5, the
    // head is cut at 0.5.
    splitCubic(head, t0 / t1, rest, piece);
  } else {
    std::copy(std::begin(head), std::end(head), piece);
  }
  path.cubicTo(piece[1], piece[2], piece[3]);
}

QPainterPath ContourMeasure::extract(double start, double end) const {
  QPainterPath path;
  start = std::max(start, 0.0);
  end = std::min(end, _length);
  // A reversed range, or one wholly outside the contour, gives an empty path; a closed contour is
  // not wrapped around.
  if (!(start <= end) || _segments.empty()) {
    return path;
  }
  const auto [first, t0] = _locate(start);
  const auto [last, t1] = _locate(end);
  path.moveTo(pointAt(start));
  // A range inside one segment is cut at both ends at once; the steps below would run to the
  // segment's end and then begin it again.
  if (first == last) {
    _appendPiece(path, _segments[first], t0, t1);
    return path;
  }
  _appendPiece(path, _segments[first], t0, 1.0);
  for (std::size_t i = first + 1; i < last; ++i) {
    _appendPiece(path, _segments[i], 0.0, 1.0);
  }
  _appendPiece(path, _segments[last], 0.0, t1);
  return path;
}

std::vector<ContourMeasure> PathMetrics::measure(const QPainterPath& path) {
  std::vector<ContourMeasure> contours;
  ContourMeasure contour;
  QPointF start, current;
  // Contours without length are dropped, so a lone move leaves no entry. This has to run before a
  // new move overwrites start and current, since the closed test compares them.
  auto finish = [&] {
    if (contour._length > 0) {
      contour._closed = current == start;
      contours.push_back(std::move(contour));
    }
    contour = ContourMeasure();
  };
  auto add = [&](ContourMeasure::Segment segment) {
    // Skipping segments without length means each stored one can be divided by its length.
    if (segment.length <= 0) {
      return;
    }
    // Each segment starts where the contour ended so far, which keeps starts sorted for the search
    // in _locate().
    segment.start = contour._length;
    contour._length += segment.length;
    contour._segments.push_back(std::move(segment));
  };

  const int count = path.elementCount();
  for (int i = 0; i < count; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QPointF p(e.x, e.y);
    if (e.isMoveTo()) {
      finish();
      start = current = p;
    } else if (e.isLineTo()) {
      ContourMeasure::Segment s;
      s.p[0] = current;
      s.p[1] = p;
      s.length = distance(current, p);
      add(std::move(s));
      current = p;
    } else if (e.isCurveTo() && i + 2 < count) {
      ContourMeasure::Segment s;
      s.cubic = true;
      s.p[0] = current;
      s.p[1] = p;
      s.p[2] = path.elementAt(i + 1);
      s.p[3] = path.elementAt(i + 2);
      flatten(s.p, 0.0, 1.0, 0, s.table, s.length);
      current = s.p[3];
      add(std::move(s));
      // A cubic takes three path elements; this passes its last two, and the loop's own step
      // passes the first.
      i += 2;
    }
  }
  // No move follows the last contour, so it is stored here.
  finish();
  return contours;
}

}  // namespace zelk::paint
