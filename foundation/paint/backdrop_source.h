#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

class QWidget;

namespace zelk::paint {

// What lies beneath a translucent surface, so that glass can blur it. A source
// paints its own pixels of a rectangle given in its own coordinates.
class BackdropSource {
 public:
  virtual ~BackdropSource() = default;

  // Paints the source's content; the painter's origin is the source's origin.
  virtual void paintBackdrop(QPainter& painter, const QRectF& rect) const = 0;
  // The widget whose coordinates the source uses, or null for a free source
  // (then rectangles are in the caller's window coordinates).
  [[nodiscard]] virtual const QWidget* sourceWidget() const { return nullptr; }
};

// A fixed image as the backdrop (logical coordinates, the image's own ratio).
class ImageBackdropSource final : public BackdropSource {
 public:
  explicit ImageBackdropSource(QImage image) : _image(std::move(image)) {}
  void paintBackdrop(QPainter& painter, const QRectF& rect) const override;

 private:
  QImage _image;
};

// The pixels beneath `rect` (source coordinates) as an opaque-where-painted
// image of rect's size at `dpr`, origin at rect's top-left.
[[nodiscard]] QImage grabBackdrop(const BackdropSource& source, const QRectF& rect, qreal dpr);

// The rectangle of `widget` in the source's coordinates.
[[nodiscard]] QRectF rectInSource(const BackdropSource& source, const QWidget& widget);

}  // namespace zelk::paint
