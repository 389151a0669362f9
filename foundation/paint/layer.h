#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <functional>
#include <memory>

namespace zelk::paint {

// An offscreen, transparent layer over a logical rectangle, at a device pixel
// ratio. Its painter works in the same logical coordinates as the rectangle, so
// content drawn into it lines up with the target when the layer is drawn back.
class Layer {
 public:
  Layer(const QRectF& bounds, qreal devicePixelRatio);
  ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  [[nodiscard]] QPainter& painter();
  [[nodiscard]] const QRectF& bounds() const { return _bounds; }

  // Keeps only the layer's pixels inside `path` (destination-in), anti-aliased.
  void keepInside(const QPainterPath& path);
  // Erases the layer's pixels inside `path` (destination-out), anti-aliased.
  void eraseInside(const QPainterPath& path);
  // Draws `image` (positioned at `topLeft`, logical) into the layer with `mode`,
  // such as source-in (paint only where the layer has content) or source-atop.
  void compose(const QImage& image, const QPointF& topLeft, QPainter::CompositionMode mode);

  // Ends painting and gives the pixels (premultiplied, at the layer's ratio).
  [[nodiscard]] QImage& image();
  // Draws the layer onto `target` at its bounds.
  void drawOnto(QPainter& target, QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver,
                qreal opacity = 1.0);

 private:
  QRectF _bounds;
  QImage _image;
  std::unique_ptr<QPainter> _painter;
};

using PaintFn = std::function<void(QPainter&)>;

// Paints `content` as one group faded to `opacity`: overlaps inside the group do
// not show through each other, as they would with a per-shape opacity.
void paintWithGroupOpacity(QPainter& target, const QRectF& bounds, qreal opacity, const PaintFn& content);

// Paints `content` clipped to `clip` with an anti-aliased edge (a plain QPainter
// clip path is aliased on the raster engine).
void paintClipped(QPainter& target, const QPainterPath& clip, const PaintFn& content);

// The device pixel ratio a painter draws at.
[[nodiscard]] qreal devicePixelRatioOf(const QPainter& painter);

}  // namespace zelk::paint
