#pragma once

#include "foundation/paint/cached_picture.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

class QWidget;

namespace zelk::paint {

// The antialiased coverage of a rounded rectangle, kept while its size, radius and ratio stay.
// Glass over the moving background cuts its blurred pixels with it (destination-in, a plain
// blend per pixel) instead of clipping to a path on every frame, which takes Qt's span painting
// and its paint threads. Kept for `owner`, it goes when the owner hides.
class RoundedMask {
 public:
  explicit RoundedMask(QWidget* owner = nullptr) : _mask(owner) {}

  // White where the shape covers, transparent outside; `size` in logical pixels.
  [[nodiscard]] const QImage& image(const QSizeF& size, double radius, qreal dpr);
  // Keeps `image` (origin at the shape's top-left, the same ratio) only where the shape covers
  // it; an image without alpha becomes premultiplied ARGB32 first.
  void cut(QImage& image, const QSizeF& size, double radius);
  // `tint` over the whole of `image` first, then the cut, in the same pass.
  void tintAndCut(QImage& image, const QSizeF& size, double radius, const QColor& tint);

  // How often the mask was drawn, for tests.
  [[nodiscard]] int renders() const { return _mask.renders(); }
  [[nodiscard]] bool holdsMask() const { return !_mask.image().isNull(); }

 private:
  // Converts `image` for the cut; false when there is nothing to cut.
  static bool _premultiplied(QImage& image);

  struct Shape {
    double width;
    double height;
    double radius;
    bool operator==(const Shape&) const = default;
  };
  CachedPicture<Shape> _mask;
};

}  // namespace zelk::paint
