/*
 * Indexes where a premultiplied picture has non-zero pixels, so that laying it over a target skips
 * the empty stretches. One scan fills a flat list of half-open column pairs, plus the offset at
 * which each row's pairs start. Blending then clips those pairs to the requested area. The index
 * is not updated afterwards, so it must be used with the pixels it was built from.
 */
#include "foundation/paint/raster/laid_runs.h"

#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/raster/pixel_math.h"

#include <algorithm>
#include <limits>

namespace zelk::paint {

// Edges are stored in 16 bits and an end may equal the width, so 65535 is the widest picture
// indexed. Other pictures give empty runs.
LaidRuns LaidRuns::of(const QImage& picture) {
  LaidRuns runs;
  if (picture.isNull() || picture.format() != QImage::Format_ARGB32_Premultiplied ||
      picture.width() > std::numeric_limits<uint16_t>::max()) {
    return runs;
  }
  runs._size = picture.size();
  runs._rowStart.reserve(static_cast<std::size_t>(picture.height()) + 1);
  const int w = picture.width();
  for (int y = 0; y < picture.height(); ++y) {
    runs._rowStart.push_back(static_cast<uint32_t>(runs._edges.size()));
    const auto* row = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
    int x = 0;
    while (x < w) {
      // Any bit set counts, not only alpha: laying such a pixel may change its target.
      while (x < w && row[x] == 0) {
        ++x;
      }
      if (x == w) {
        break;
      }
      const int from = x;
      int to = x;
      while (x < w) {
        if (row[x] != 0) {
          // `to` stays just past the last non-zero pixel while `x` looks ahead. A gap of kJoinGap
          // zeros is still joined, one more splits the run, and trailing zeros are never included.
          to = ++x;
        } else if (x - to >= kJoinGap) {
          break;
        } else {
          ++x;
        }
      }
      runs._edges.push_back(static_cast<uint16_t>(from));
      runs._edges.push_back(static_cast<uint16_t>(to));
      x = std::max(x, to);
    }
  }
  // The closing entry lets the last row read its end from _rowStart[y + 1] like the others.
  runs._rowStart.push_back(static_cast<uint32_t>(runs._edges.size()));
  runs._edges.shrink_to_fit();
  return runs;
}

std::vector<std::pair<int, int>> LaidRuns::row(int y) const {
  std::vector<std::pair<int, int>> out;
  if (y < 0 || y >= _size.height() || _rowStart.empty()) {
    return out;
  }
  for (uint32_t i = _rowStart[y]; i < _rowStart[y + 1]; i += 2) {
    out.emplace_back(_edges[i], _edges[i + 1]);
  }
  return out;
}

void LaidRuns::blendOver(QImage& target, const QPoint& at, const QImage& source, const QRect& area) const {
  if (!fits(source.size())) {
    blendSourceOver(target, at, source, area);
    return;
  }
  if (target.isNull() || source.isNull()) {
    return;
  }
  Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied || target.format() == QImage::Format_RGB32);
  const QRect from = pixels::laidSource(target, at, source, area);
  const QRect to = from.translated(at - area.topLeft());
  if (from.isEmpty()) {
    return;
  }
  // Turns a source column into a target column: with area left 20 laid at 5, dx is -15 and source
  // column 30 lands on 15.
  const int dx = to.left() - from.left();
  const int left = from.left();
  const int right = from.right() + 1;
  for (int y = from.top(); y <= from.bottom(); ++y) {
    const uint32_t begin = _rowStart[y];
    const uint32_t end = _rowStart[y + 1];
    if (begin == end) {
      continue;
    }
    const auto* in = reinterpret_cast<const uint32_t*>(source.constScanLine(y));
    uint32_t* out = nullptr;
    for (uint32_t i = begin; i < end; i += 2) {
      const int a = std::max<int>(_edges[i], left);
      const int b = std::min<int>(_edges[i + 1], right);
      if (a >= b) {
        continue;
      }
      // scanLine detaches a shared target, so it is called only once a run survives clipping.
      if (!out) {
        out = reinterpret_cast<uint32_t*>(target.scanLine(y + to.top() - from.top())) + dx;
      }
      blendRow(out + a, in + a, b - a);
    }
  }
}

}  // namespace zelk::paint
