#include "app/screens/radar_view.h"

#include "app/screens/devices_design.h"
#include "foundation/paint/painter_state.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace zelk::screens {

namespace {

using D = RadarMotionDesign;

// A pie sector from `start` sweeping `sweep` (radians, clockwise on screen).
QPainterPath sector(QPointF centre, double radius, double start, double sweep) {
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  constexpr double kDeg = 180.0 / std::numbers::pi;
  QPainterPath path(centre);
  // Qt's angles run counter-clockwise.
  path.arcTo(box, -start * kDeg, -sweep * kDeg);
  path.closeSubpath();
  return path;
}

QColor withOpacity(QRgb rgb, double opacity) {
  QColor c = QColor::fromRgba(rgb);
  c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
  return c;
}

}  // namespace

void RadarPainter::paint(QPainter& painter) const {
  paint::ScopedHighQuality hq(painter);
  const RadarGeometry& g = _geometry;
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(D::kWedgeColour, D::kWedge1Opacity));
  painter.drawPath(sector(g.centre, g.wedge1Radius, _wedge1, D::kWedge1Sweep));
  painter.setBrush(withOpacity(D::kWedgeColour, D::kWedge2Opacity));
  painter.drawPath(sector(g.centre, g.wedge2Radius, _wedge2, D::kWedge2Sweep));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgba(D::kRingColour), g.ringStroke));
  for (std::size_t i = 0; i < g.ringRadii.size(); ++i) {
    painter.drawEllipse(g.ringCentres[i], g.ringRadii[i], g.ringRadii[i]);
  }
}

RadarView::RadarView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("devices_radar"));
}

void RadarView::setGeometryOfRadar(const RadarGeometry& geometry) {
  if (geometry == _geometry) {
    return;
  }
  _geometry = geometry;
  _painter = RadarPainter(geometry, _painter.wedge1Angle(), _painter.wedge2Angle());
  _mask = {};
  update();
}

void RadarView::setAngles(double wedge1, double wedge2) {
  RadarPainter next(_geometry, wedge1, wedge2);
  if (!next.shouldRepaint(_painter)) {
    return;
  }
  _painter = next;
  update();
}

QImage RadarView::render(const RadarPainter& painter, const QSizeF& box, qreal dpr, QImage* mask) {
  const QSize px(static_cast<int>(std::ceil(box.width() * dpr)), static_cast<int>(std::ceil(box.height() * dpr)));
  QImage image(px, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  if (px.isEmpty()) {
    return image;
  }
  if (mask->size() != px || mask->devicePixelRatio() != dpr) {
    // Alignment y runs from -1 at the top to 1 at the bottom.
    *mask = QImage(px, QImage::Format_ARGB32_Premultiplied);
    mask->setDevicePixelRatio(dpr);
    mask->fill(Qt::transparent);
    QPainter m(mask);
    const double h = box.height();
    QLinearGradient fade(0, (D::kMaskOpaqueY + 1) / 2 * h, 0, (D::kMaskClearY + 1) / 2 * h);
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(1, Qt::transparent);
    m.fillRect(QRectF(QPointF(0, 0), box), fade);
  }
  QPainter p(&image);
  painter.paint(p);
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.drawImage(0, 0, *mask);
  return image;
}

void RadarView::paintEvent(QPaintEvent*) {
  ++_paints;
  const qreal dpr = devicePixelRatioF();
  _frame = render(_painter, _geometry.box, dpr, &_mask);
  QPainter p(this);
  p.drawImage(0, 0, _frame);
}

}  // namespace zelk::screens
