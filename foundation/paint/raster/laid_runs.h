#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

namespace zelk::paint {

// The columns of each row of a premultiplied picture that hold anything, as runs worked out once
// when the picture is painted. A widget's kept picture is laid again on every step of the moving
// background, and most of a page's picture is clear: laying only the runs leaves the same pixels
// as laying the whole picture (a clear pixel leaves its target as it was) without reading the
// clear ones each time.
class LaidRuns {
 public:
  // Runs with a clear gap of at most this many pixels are kept as one: a short gap costs less
  // to read than a call.
  static constexpr int kJoinGap = 32;

  LaidRuns() = default;
  // The runs of `picture` (premultiplied ARGB32); none for another format or a null picture.
  [[nodiscard]] static LaidRuns of(const QImage& picture);

  // Whether these are the runs of a picture of `size`.
  [[nodiscard]] bool fits(const QSize& size) const { return _size == size && !_rowStart.empty(); }
  // The runs of row `y` as [from, to) pairs of columns, left to right.
  [[nodiscard]] std::vector<std::pair<int, int>> row(int y) const;
  [[nodiscard]] qint64 bytes() const {
    return static_cast<qint64>(_rowStart.size() * sizeof(uint32_t) + _edges.size() * sizeof(uint16_t));
  }

  // blendSourceOver(target, at, source, area) of the picture these are the runs of, laying only
  // its runs.
  void blendOver(QImage& target, const QPoint& at, const QImage& source, const QRect& area) const;

 private:
  QSize _size;
  // Row y's edges are _edges[_rowStart[y] .. _rowStart[y + 1]), from and to in turn.
  std::vector<uint32_t> _rowStart;
  std::vector<uint16_t> _edges;
};

}  // namespace zelk::paint
