#include "app/screens/devices/depth_shadow.h"

#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/shadow.h"
#include "foundation/paint/straight_target.h"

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
    // Until it is made again, the old shade is not the background's to fold.
    _shade->setShade({}, {});
  }
  _margin = std::ceil(3 * sigma);
  const double side = diameter + 2 * _margin;
  setGeometry(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side).toAlignedRect());
}

void DepthShadow::hideEvent(QHideEvent* event) {
  _image = QImage();
  _shade->setShade({}, {});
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
    _shade->setShade(_image, _imageOrigin);
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      if (const auto* source = dynamic_cast<const paint::BackdropSource*>(w)) {
        source->foldShadeBeneath(_shade);
        break;
      }
    }
  }
  // Within the paint's region only (the radar's steps dirty the shadow in thin bands), and there
  // only where the background did not already write its pixels shaded.
  if (const auto straight = paint::StraightTarget::of(p, dpr)) {
    const QPointF at = QPointF(straight->origin()) + _imageOrigin * dpr;
    if (at.x() == std::round(at.x()) && at.y() == std::round(at.y())) {
      const QPoint place = at.toPoint();
      const QRegion rest =
          _shade->takeUnfolded(straight->image(), straight->covering(event->region())) & QRect(place, _image.size());
      for (const QRect& r : rest) {
        paint::shadeByAlpha(straight->image(), r.topLeft(), _image, r.translated(-place));
      }
      return;
    }
  }
  (void)_shade->takeUnfolded({}, {});
  paint::drawImageInRegion(p, _imageOrigin, _image, event->region());
}

}  // namespace zelk::screens
