#include "app/screens/devices/frosted_backdrop.h"

#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/painter_state.h"

#include <QPainterPath>
#include <QWidget>

namespace zelk::screens {

void FrostedBackdrop::paint(QPainter& painter, const QWidget* self, const QRectF& local, double radius, double sigma,
                            paint::FrameBuffer* buffer) {
  for (const QWidget* w = self ? self->parentWidget() : nullptr; w; w = w->parentWidget()) {
    const auto* source = dynamic_cast<const paint::BackdropSource*>(w);
    if (!source) {
      continue;
    }
    const QWidget* origin = source->sourceWidget() ? source->sourceWidget() : w;
    const QPointF at = QPointF(self->mapTo(origin, QPoint(0, 0))) + local.topLeft();
    QImage kept;
    QImage& blurred = buffer ? buffer->image() : kept;
    source->blurredBackdropInto(blurred, QRectF(at, local.size()), sigma, painter.device()->devicePixelRatioF());
    if (blurred.isNull()) {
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

}  // namespace zelk::screens
