/*
 * Keeps two pictures per dot, the disc's coverage and its ring, and rebuilds them in the paint
 * when they are missing or made for another pixel ratio. place() drops them on a new diameter,
 * hideEvent() on hiding; a mere move keeps both.
 */
#include "app/screens/devices/orbit_dot.h"

#include "app/core/widgets/painters/gradient_border_painters.h"
#include "app/screens/devices/devices_design.h"
#include "app/screens/devices/frosted_backdrop.h"
#include "foundation/paint/cached_picture.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zelk::screens {

OrbitDot::OrbitDot(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void OrbitDot::place(QPointF centre, double diameter, double blurSigma) {
  _centre = centre;
  _sigma = blurSigma;
  if (diameter != _diameter) {
    _diameter = diameter;
    _ring = {};
    _shape = {};
  }
  // A side of whole pixels holds the disc: diameter 10.5 at centre 50 gives side 11 from 45, while
  // centre() still returns the exact 50.
  const int side = static_cast<int>(std::ceil(diameter));
  setGeometry(static_cast<int>(std::round(centre.x() - side / 2.0)),
              static_cast<int>(std::round(centre.y() - side / 2.0)), side, side);
}

void OrbitDot::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRectF disc(0, 0, _diameter, _diameter);
  const qreal dpr = devicePixelRatioF();
  if (_shape.isNull() || _shape.devicePixelRatio() != dpr) {
    _shape = FrostedBackdrop::shapeOf(disc, _diameter / 2, dpr);
    // shapeOf() leaves the ratio at 1. FrostedBackdrop::paint() compares it with the painter's
    // before cutting a kept picture, and the test above would rebuild the shape at each paint.
    _shape.setDevicePixelRatio(dpr);
  }
  FrostedBackdrop::paint(p, this, disc, _diameter / 2, _sigma, &_frost, &_shape);
  if (_ring.isNull() || _ring.devicePixelRatio() != dpr) {
    const int px = static_cast<int>(std::ceil(_diameter * dpr));
    _ring = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    _ring.setDevicePixelRatio(dpr);
    _ring.fill(Qt::transparent);
    QPainter r(&_ring);
    r.setRenderHint(QPainter::Antialiasing);
    ui::SweepGradientCircleBorderPainter(RadarMotionDesign::kDotRingStroke, RadarMotionDesign::kDotBrightAlpha,
                                         RadarMotionDesign::kDotDimAlpha)
        .paint(r, disc.size());
  }
  paint::drawImageInRegion(p, QPointF(0, 0), _ring, event->region());
}

void OrbitDot::hideEvent(QHideEvent* event) {
  _ring = QImage();
  _shape = QImage();
  QWidget::hideEvent(event);
}

}  // namespace zelk::screens
