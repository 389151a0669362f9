#pragma once

#include "foundation/paint/frame_buffer.h"

#include <QImage>
#include <QWidget>

namespace zelk::screens {

// One of the dots that rock along the radar's rings: a small frosted disc with a bright sweep
// ring, in its own repaint area. The layout moves it on every tick of the dot loop; its
// picture never changes, so the ring is drawn once per size, and the frost is cut with the
// disc's kept shape. Hidden, it keeps no picture.
class OrbitDot : public QWidget {
 public:
  explicit OrbitDot(QWidget* parent = nullptr);

  // The dot's centre (parent coordinates), diameter and frost.
  void place(QPointF centre, double diameter, double blurSigma);
  [[nodiscard]] QPointF centre() const { return _centre; }
  // The blurred pixels its frost keeps between frames (none while it is laid from the background's
  // own picture), for tests and figures.
  [[nodiscard]] qint64 frostBytes() const { return _frost.bytes(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPointF _centre;
  double _diameter = 0;
  double _sigma = 0;
  QImage _ring;
  paint::FrameBuffer _frost{this};  // the blurred background beneath, again at each step
  QImage _shape;                    // the disc's coverage over the frost's pixels
};

}  // namespace zelk::screens
