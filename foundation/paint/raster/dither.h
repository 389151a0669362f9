#pragma once

#include "foundation/paint/layer.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace zelk::paint {

// Smooth gradients between near-black greys span only a few 8-bit levels, so
// drawn straight into an 8-bit image they show as rings of flat colour. These
// helpers paint at 16 bits per channel (the raster engine fills gradients at that
// precision there) and round each channel up or down by an ordered threshold,
// so every pixel stays within one level of the exact colour and the local
// average follows it smoothly.

// The ordered threshold of a device pixel, 0..255 (a 16 by 16 Bayer matrix).
[[nodiscard]] int ditherThreshold(int x, int y);

// `deep` (any format; converted to 16-bit premultiplied RGBA first) as
// premultiplied ARGB32, or RGB32 when every pixel is opaque, with the same ratio.
// The dither pattern is anchored at device pixel `phase` of the image, so
// tiles cut from one large picture keep one continuous pattern.
[[nodiscard]] QImage ditherTo8Bit(const QImage& deep, QPoint phase = {});

// Paints `content` (logical coordinates; `bounds` its area) at 16 bits per
// channel and gives it dithered, at `dpr`; the image's top-left is bounds' top-left.
[[nodiscard]] QImage renderDithered(const QRectF& bounds, qreal dpr, const PaintFn& content);
[[nodiscard]] inline QImage renderDithered(const QSizeF& size, qreal dpr, const PaintFn& content) {
  return renderDithered(QRectF(QPointF(0, 0), size), dpr, content);
}

// Paints `content` into `target` through renderDithered, at the target's ratio.
// An uncached convenience: layers drawn every frame should keep the image instead.
void paintDithered(QPainter& target, const QRectF& bounds, const PaintFn& content);

}  // namespace zelk::paint
