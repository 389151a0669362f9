#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRegion>

#include <optional>

namespace zelk::paint {

// The pixels a painter draws into, when a paint may write them itself: the painter works on a
// raster image (the window's backing store, a widget rendered into an image) of premultiplied
// ARGB32 or RGB32, at `ratio` device pixels to the logical one with no transform beyond a
// translation by whole device pixels, at full opacity in source-over. A kept picture laid there
// straight, one rectangle of the paint's region at a time, costs its pixels alone; through
// QPainter each rectangle is a clip of its own, intersected with the paint's whole region.
class StraightTarget {
 public:
  // None when the painter's drawing cannot be written straight (a pixmap, a rotation or a
  // scale, a fraction of a pixel, an opacity, another composition mode).
  [[nodiscard]] static std::optional<StraightTarget> of(QPainter& painter, qreal ratio);

  [[nodiscard]] QImage& image() const { return *_image; }
  // The device pixel that the painter's logical origin falls on.
  [[nodiscard]] QPoint origin() const { return _origin; }
  // The device pixels the paint may touch: the window's dirty part or a render's region, and
  // the painter's clip.
  [[nodiscard]] const QRegion& allowed() const { return _allowed; }
  // The device pixels that `logical` (the painter's coordinates) covers and the paint may touch.
  [[nodiscard]] QRegion covering(const QRegion& logical) const;

 private:
  StraightTarget(QImage* image, QPoint origin, qreal ratio, QRegion allowed)
      : _image(image), _origin(origin), _ratio(ratio), _allowed(std::move(allowed)) {}

  QImage* _image;
  QPoint _origin;
  qreal _ratio;
  QRegion _allowed;
};

}  // namespace zelk::paint
