#include "app/screens/devices/depth_shadow.h"

#include "foundation/paint/cached_picture.h"
#include "foundation/paint/shadow.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::screens {

DepthShadow::DepthShadow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("devices_depth_shadow"));
}

void DepthShadow::place(QPointF centre, double diameter, double sigma) {
  if (diameter != _diameter || sigma != _sigma) {
    _diameter = diameter;
    _sigma = sigma;
    _image = {};
  }
  _margin = std::ceil(3 * sigma);
  const double side = diameter + 2 * _margin;
  setGeometry(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side).toAlignedRect());
}

void DepthShadow::hideEvent(QHideEvent* event) {
  _image = QImage();
  QWidget::hideEvent(event);
}

void DepthShadow::paintEvent(QPaintEvent* event) {
  const qreal dpr = devicePixelRatioF();
  QPainter p(this);
  if (_image.isNull() || _image.devicePixelRatio() != dpr) {
    ++_renders;
    QPainterPath disc;
    disc.addEllipse(QRectF(_margin, _margin, _diameter, _diameter));
    QPointF origin;
    // Black: only its alpha is kept, a quarter of the pixels, which a paint lays straight over
    // what lies beneath (drawn as QPainter draws an Alpha8 image, as black with that alpha).
    _image =
        paint::renderBlurredPath(disc, QBrush(Qt::black), _sigma, dpr, &origin).convertToFormat(QImage::Format_Alpha8);
    _imageOrigin = origin;
  }
  // Within the paint's region only: the radar's steps dirty the shadow in thin bands.
  paint::drawImageInRegion(p, _imageOrigin, _image, event->region());
}

}  // namespace zelk::screens
