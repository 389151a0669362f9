#pragma once

#include <QPainter>
#include <QRectF>

class QWidget;

namespace zelk::paint {
class FrameBuffer;
}

namespace zelk::screens {

// The frosted glass of the devices views' cards and dots: what lies beneath a widget (the
// nearest backdrop source above it, the shell's moving background), blurred and clipped to a
// rounded box. Without a source it paints nothing and the tint above it stands alone.
class FrostedBackdrop {
 public:
  // `local` is in `self`'s coordinates. With a buffer the blurred pixels are written into it,
  // so that a frame of the moving background allocates nothing.
  static void paint(QPainter& painter, const QWidget* self, const QRectF& local, double radius, double sigma,
                    paint::FrameBuffer* buffer = nullptr);

  FrostedBackdrop() = delete;
};

}  // namespace zelk::screens
