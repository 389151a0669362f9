#pragma once

#include <QImage>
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
  // so that a frame of the moving background allocates nothing. With `shape` (the coverage of
  // the rounded box over the blurred pixels, as shapeOf() gives it) they are cut with it in one
  // pass instead of through a clip path, which Qt paints in spans over its threads.
  static void paint(QPainter& painter, const QWidget* self, const QRectF& local, double radius, double sigma,
                    paint::FrameBuffer* buffer = nullptr, const QImage* shape = nullptr);
  // The pixels a clip to the rounded box `local` lets through, as opaque white on transparent,
  // over the device pixels the blurred picture of `local` covers at `dpr` (the same pixels as
  // the clip path's, which has no antialiasing).
  [[nodiscard]] static QImage shapeOf(const QRectF& local, double radius, qreal dpr);

  FrostedBackdrop() = delete;
};

}  // namespace zelk::screens
