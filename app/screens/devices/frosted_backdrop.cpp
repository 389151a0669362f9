#include "app/screens/devices/frosted_backdrop.h"

#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/straight_target.h"

#include <QPainterPath>
#include <QWidget>

#include <cmath>
#include <cstdint>

namespace zelk::screens {

namespace {

// Qt's multiplication of a premultiplied pixel by a / 255, with its rounding.
uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ffu) * a;
  t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
  t &= 0xff00ffu;
  x = ((x >> 8) & 0xff00ffu) * a;
  x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
  x &= 0xff00ff00u;
  return x | t;
}

// `image` cut by the alpha of `shape` (a convex box: each row's pixels inside it run unbroken
// between its edges) and laid at `topLeft` within `region`, as keepCoverage() and then
// drawImageInRegion() leave it, in one pass that cuts only the pixels at the box's edges: the
// rest of each row is laid as it is. False, laying nothing, where the painter's target cannot
// be written straight.
bool layCut(QPainter& painter, const QPointF& topLeft, const QImage& image, const QImage& shape,
            const QRegion& region) {
  const qreal dpr = image.devicePixelRatio();
  const auto straight = paint::StraightTarget::of(painter, dpr);
  if (!straight) {
    return false;
  }
  const QPointF at = QPointF(straight->origin()) + topLeft * dpr;
  if (at.x() != std::round(at.x()) || at.y() != std::round(at.y())) {
    return false;
  }
  const QPoint place = at.toPoint();
  QImage& target = straight->image();
  for (const QRect& r : straight->covering(region) & QRect(place, image.size()) & target.rect()) {
    const QRect from = r.translated(-place);
    const int w = from.width();
    for (int row = 0; row < from.height(); ++row) {
      auto* out = reinterpret_cast<uint32_t*>(target.scanLine(r.top() + row)) + r.left();
      const auto* in = reinterpret_cast<const uint32_t*>(image.constScanLine(from.top() + row)) + from.left();
      const auto* cut = reinterpret_cast<const uint32_t*>(shape.constScanLine(from.top() + row)) + from.left();
      // Outside the box the cut pixel is clear and leaves the target as it is.
      const auto layCutPixel = [&](int x) {
        if (const uint32_t a = cut[x] >> 24) {
          const uint32_t pixel = byteMul(in[x], a);
          out[x] = pixel + byteMul(out[x], 255 - (pixel >> 24));
        }
      };
      int left = 0;
      for (; left < w && (cut[left] >> 24) != 255; ++left) {
        layCutPixel(left);
      }
      int right = w;
      for (; right > left && (cut[right - 1] >> 24) != 255; --right) {
        layCutPixel(right - 1);
      }
      paint::blendRow(out + left, in + left, right - left);
    }
  }
  return true;
}

}  // namespace

void FrostedBackdrop::paint(QPainter& painter, const QWidget* self, const QRectF& local, double radius, double sigma,
                            paint::FrameBuffer* buffer, const QImage* shape) {
  for (const QWidget* w = self ? self->parentWidget() : nullptr; w; w = w->parentWidget()) {
    const auto* source = dynamic_cast<const paint::BackdropSource*>(w);
    if (!source) {
      continue;
    }
    const QWidget* origin = source->sourceWidget() ? source->sourceWidget() : w;
    const QPointF at = QPointF(self->mapTo(origin, QPoint(0, 0))) + local.topLeft();
    const paint::DrawingFor drawing(paint::drawingFor(painter));
    QImage kept;
    QImage& blurred = buffer ? buffer->image() : kept;
    source->blurredBackdropInto(blurred, QRectF(at, local.size()), sigma, painter.device()->devicePixelRatioF());
    if (blurred.isNull()) {
      return;
    }
    if (shape && shape->size() == blurred.size() && blurred.format() == QImage::Format_ARGB32_Premultiplied) {
      if (layCut(painter, local.topLeft(), blurred, *shape, QRegion(local.toAlignedRect()))) {
        return;
      }
      paint::keepCoverage(blurred, *shape);
      paint::drawImageInRegion(painter, local.topLeft(), blurred, QRegion(local.toAlignedRect()));
      return;
    }
    paint::PainterSaver saver(painter);
    QPainterPath clip;
    clip.addRoundedRect(local, radius, radius);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(local.topLeft(), blurred);
    return;
  }
}

QImage FrostedBackdrop::shapeOf(const QRectF& local, double radius, qreal dpr) {
  // The blurred picture's pixels, drawn at local's top-left, land from its rounded device pixel.
  const QSize pixels(static_cast<int>(std::ceil(local.width() * dpr - 1e-9)),
                     static_cast<int>(std::ceil(local.height() * dpr - 1e-9)));
  QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  QPainter p(&shape);
  p.translate(-QPointF((local.topLeft() * dpr).toPoint()));
  p.scale(dpr, dpr);
  QPainterPath clip;
  clip.addRoundedRect(local, radius, radius);
  p.setClipPath(clip);
  p.fillRect(local.adjusted(-1, -1, 1, 1), Qt::white);
  return shape;
}

}  // namespace zelk::screens
