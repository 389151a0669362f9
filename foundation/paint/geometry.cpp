#include "foundation/paint/geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zelk::paint {

double clampCornerRadius(const QSizeF& size, double radius) {
  const double half = std::max(0.0, std::min(size.width(), size.height()) / 2.0);
  if (!(radius > 0.0)) {
    return 0.0;
  }
  return std::min(radius, half);
}

QPainterPath roundedRectPath(const QRectF& rect, double radius) {
  QPainterPath path;
  const double r = clampCornerRadius(rect.size(), radius);
  if (r <= 0.0) {
    path.addRect(rect);
  } else {
    path.addRoundedRect(rect, r, r);
  }
  return path;
}

QPointF alignmentToPoint(const QRectF& rect, const QPointF& alignment) {
  return {rect.center().x() + alignment.x() * rect.width() / 2.0,
          rect.center().y() + alignment.y() * rect.height() / 2.0};
}

QPointF directionToAlignment(double radians) { return {std::cos(radians), std::sin(radians)}; }

// Bands between the rectangles' top and bottom edges, each the merged runs of the rectangles
// across it, and a band with the same runs as the one just above it joined to it: the form
// QRegion's own unions leave.
QRegion unitedRects(std::span<const QRect> rects) {
  std::vector<int> edges;
  edges.reserve(2 * rects.size());
  for (const QRect& r : rects) {
    if (!r.isEmpty()) {
      edges.push_back(r.top());
      edges.push_back(r.bottom() + 1);
    }
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<QRect> out;
  // Runs [begin, end) of the band being made and of the one above it, which ends at `aboveEnd`.
  std::vector<std::pair<int, int>> runs, above;
  int aboveEnd = 0;
  std::size_t aboveFirst = 0;
  bool hasAbove = false;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const int top = edges[i];
    const int end = edges[i + 1];
    runs.clear();
    for (const QRect& r : rects) {
      if (!r.isEmpty() && r.top() <= top && r.bottom() + 1 >= end) {
        runs.emplace_back(r.left(), r.right() + 1);
      }
    }
    std::sort(runs.begin(), runs.end());
    std::size_t merged = 0;
    for (std::size_t j = 0; j < runs.size(); ++j) {
      if (merged > 0 && runs[j].first <= runs[merged - 1].second) {
        runs[merged - 1].second = std::max(runs[merged - 1].second, runs[j].second);
      } else {
        runs[merged++] = runs[j];
      }
    }
    runs.resize(merged);
    if (runs.empty()) {
      hasAbove = false;
      continue;
    }
    if (hasAbove && aboveEnd == top && runs == above) {
      for (std::size_t k = aboveFirst; k < out.size(); ++k) {
        out[k].setBottom(end - 1);
      }
    } else {
      aboveFirst = out.size();
      for (const auto& [begin, stop] : runs) {
        out.emplace_back(QPoint(begin, top), QPoint(stop - 1, end - 1));
      }
    }
    std::swap(above, runs);
    aboveEnd = end;
    hasAbove = true;
  }
  QRegion region;
  region.setRects(out.data(), static_cast<int>(out.size()));
  return region;
}

}  // namespace zelk::paint
