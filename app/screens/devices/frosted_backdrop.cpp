#include "app/screens/devices/frosted_backdrop.h"

#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/compact_picture.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/raster/pixel_math.h"
#include "foundation/paint/straight_target.h"

#include <QPainterPath>
#include <QWidget>

#include <cmath>
#include <cstdint>

namespace zelk::screens {

namespace {

// The blurred pixels of `size` cut by the alpha of `shape` (a convex box: each row's pixels
// inside it run unbroken between its edges) and laid at `topLeft` within `region`, as
// keepCoverage() and then drawImageInRegion() leave them, in one pass that cuts only the pixels
// at the box's edges: the rest of each row is laid as it is. `rows` gives the pixels: pixel(row, x)
// one of them, lay(row, from, out, width) a run of them laid over `out`. False, laying nothing,
// where the painter's target cannot be written straight.
template <typename Rows>
bool layCut(QPainter& painter, const QPointF& topLeft, const QSize& size, qreal dpr, const Rows& rows,
            const QImage& shape, const QRegion& region) {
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
  for (const QRect& r : straight->covering(region) & QRect(place, size) & target.rect()) {
    const QRect from = r.translated(-place);
    const int w = from.width();
    for (int row = 0; row < from.height(); ++row) {
      const int y = from.top() + row;
      auto* out = reinterpret_cast<uint32_t*>(target.scanLine(r.top() + row)) + r.left();
      const auto* cut = reinterpret_cast<const uint32_t*>(shape.constScanLine(y)) + from.left();
      // Outside the box the cut pixel is clear and leaves the target as it is.
      const auto layCutPixel = [&](int x) {
        if (const uint32_t a = cut[x] >> 24) {
          out[x] = paint::pixels::over(paint::pixels::byteMul(rows.pixel(y, from.left() + x), a), out[x]);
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
      rows.lay(y, from.left() + left, out + left, right - left);
    }
  }
  return true;
}

// A premultiplied picture's rows, blended over the target.
struct PremultipliedRows {
  const QImage& image;
  [[nodiscard]] uint32_t pixel(int y, int x) const {
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
  }
  void lay(int y, int x, uint32_t* out, int width) const {
    paint::blendRow(out, reinterpret_cast<const uint32_t*>(image.constScanLine(y)) + x, width);
  }
};

// The part of a grey picture (opaque) from `at` on, read where it is kept: its pixels replace the
// target's, as the widened copy of them laid over it would.
struct GreyRows {
  const QImage& grey;
  QPoint at;
  [[nodiscard]] uint32_t pixel(int y, int x) const {
    return 0xFF000000u | (uint32_t{grey.constScanLine(at.y() + y)[at.x() + x]} * 0x010101u);
  }
  void lay(int y, int x, uint32_t* out, int width) const {
    paint::CompactPicture::writeGreyRow(grey.constScanLine(at.y() + y) + at.x() + x, out, width);
  }
};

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
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QRegion box(local.toAlignedRect());
    // A grey blurred picture kept whole by the source is cut and laid from where it is kept, and
    // only where the paint may touch: no copy of the box's pixels each step.
    if (shape && shape->devicePixelRatio() == dpr) {
      if (const auto kept = source->blurredPicture(QRectF(at, local.size()), sigma, dpr);
          kept && kept->picture.isGrey() && kept->picture.image().rect().contains(QRect(kept->at, shape->size())) &&
          layCut(painter, local.topLeft(), shape->size(), dpr, GreyRows{kept->picture.image(), kept->at}, *shape,
                 box)) {
        return;
      }
    }
    QImage kept;
    QImage& blurred = buffer ? buffer->image() : kept;
    source->blurredBackdropInto(blurred, QRectF(at, local.size()), sigma, dpr);
    if (blurred.isNull()) {
      return;
    }
    if (shape && shape->size() == blurred.size() && blurred.format() == QImage::Format_ARGB32_Premultiplied) {
      if (layCut(painter, local.topLeft(), blurred.size(), blurred.devicePixelRatio(), PremultipliedRows{blurred},
                 *shape, box)) {
        return;
      }
      paint::keepCoverage(blurred, *shape);
      paint::drawImageInRegion(painter, local.topLeft(), blurred, box);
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
