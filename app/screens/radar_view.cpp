/*
 * Draws two turning wedges over still rings under a vertical fade, and redraws only the areas the
 * wedge edges have crossed. setAngles() works out that area from the old and new painter, adds it
 * to _stale and asks for an update. paintEvent() rebuilds the cached rings and fade when needed,
 * has _renderRect() redo the stale parts of _frame, then copies the exposed region to the screen.
 * render() composes a whole picture in one pass and also makes the fade mask.
 */
#include "app/screens/radar_view.h"

#include "app/screens/devices_design.h"
#include "foundation/paint/cached_picture.h"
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
  // The path starts at the centre, so arcTo() adds the first straight edge and closeSubpath() the
  // second.
  QPainterPath path(centre);
  // Qt's angles run counter-clockwise.
  path.arcTo(box, -start * kDeg, -sweep * kDeg);
  path.closeSubpath();
  return path;
}

// Multiplies the colour's own alpha: 0.5 at an opacity of 0.5 becomes 0.25.
QColor withOpacity(QRgb rgb, double opacity) {
  QColor c = QColor::fromRgba(rgb);
  c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
  return c;
}

}  // namespace

// Kept apart from the rings because _renderRect() redraws only the wedges and takes the rings from
// a cached image.
void RadarPainter::paintWedges(QPainter& painter) const {
  paint::ScopedHighQuality hq(painter);
  const RadarGeometry& g = _geometry;
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(D::kWedgeColour, D::kWedge1Opacity));
  painter.drawPath(sector(g.centre, g.wedge1Radius, _wedge1, D::kWedge1Sweep));
  painter.setBrush(withOpacity(D::kWedgeColour, D::kWedge2Opacity));
  painter.drawPath(sector(g.centre, g.wedge2Radius, _wedge2, D::kWedge2Sweep));
}

void RadarPainter::paint(QPainter& painter) const {
  paintWedges(painter);
  paint::ScopedHighQuality hq(painter);
  const RadarGeometry& g = _geometry;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgba(D::kRingColour), g.ringStroke));
  for (std::size_t i = 0; i < g.ringRadii.size(); ++i) {
    painter.drawEllipse(g.ringCentres[i], g.ringRadii[i], g.ringRadii[i]);
  }
}

namespace {

// The bounds of the ring sector between radii r0 and r1 and angles a0 <= a1 (radians, clockwise
// on screen from the right), padded for antialiasing.
QRect sectorBounds(QPointF centre, double r0, double r1, double a0, double a1) {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  auto add = [&](double r, double a) {
    const double x = centre.x() + r * std::cos(a);
    const double y = centre.y() + r * std::sin(a);
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  };
  // The four corners bound the sector except where the outer arc bulges past them.
  for (const double r : {r0, r1}) {
    add(r, a0);
    add(r, a1);
  }
  // The outer arc's extremes where it crosses an axis.
  constexpr double kQuarter = std::numbers::pi / 2;
  // Starts at the first quarter turn at or after a0. For 80 to 100 degrees that is 90, which adds
  // the arc's lowest point. The inner arc needs no such point, since the outer one reaches further
  // in the same direction.
  for (double q = std::ceil(a0 / kQuarter) * kQuarter; q < a1; q += kQuarter) {
    add(r1, q);
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-2, -2, 2, 2).toAlignedRect();
}

// The band swept by an edge moving from angle a to b out to `radius`, as one small rectangle per
// ring of the radius, so that a slanted edge does not dirty the whole square it spans.
void addSweep(QRegion& region, QPointF centre, double radius, double a, double b) {
  if (a == b) {
    return;
  }
  const double a0 = std::min(a, b);
  const double a1 = std::max(a, b);
  // Beyond an eighth of a turn one bounding box replaces the rings. An angle that wraps from 350
  // degrees to 0 also ends here, since it is taken as a sweep of 350 degrees.
  if (a1 - a0 > std::numbers::pi / 4) {
    region += sectorBounds(centre, 0, radius, a0, a1);
    return;
  }
  constexpr int kRings = 8;
  for (int i = 0; i < kRings; ++i) {
    // A radius of 80 is cut into bands 10 wide, each with its own small box.
    region += sectorBounds(centre, radius * i / kRings, radius * (i + 1) / kRings, a0, a1);
  }
}

}  // namespace

// Inside a wedge the colour is even, so a turn changes only what its two edges pass over: one at
// the start angle, one a sweep further on. A different geometry moves the rings as well and
// dirties the whole box.
QRegion RadarPainter::changedRegion(const RadarPainter& previous) const {
  QRegion region;
  if (previous._geometry != _geometry) {
    return QRegion(QRectF(QPointF(0, 0), _geometry.box).toAlignedRect());
  }
  const RadarGeometry& g = _geometry;
  addSweep(region, g.centre, g.wedge1Radius, previous._wedge1, _wedge1);
  addSweep(region, g.centre, g.wedge1Radius, previous._wedge1 + D::kWedge1Sweep, _wedge1 + D::kWedge1Sweep);
  addSweep(region, g.centre, g.wedge2Radius, previous._wedge2, _wedge2);
  addSweep(region, g.centre, g.wedge2Radius, previous._wedge2 + D::kWedge2Sweep, _wedge2 + D::kWedge2Sweep);
  return region;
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
  // Empty images fail the size tests in paintEvent(), which forces a rebuild even if the new box
  // has the same pixel size. The rings are rebuilt along with the mask.
  _mask = {};
  _frame = {};
  update();
}

void RadarView::setAngles(double wedge1, double wedge2) {
  RadarPainter next(_geometry, wedge1, wedge2);
  if (!next.shouldRepaint(_painter)) {
    return;
  }
  // The region has to be taken before _painter is replaced, as it compares the two. It is added to
  // _stale, so several calls before one paint lose nothing.
  const QRegion changed = next.changedRegion(_painter);
  _painter = next;
  _stale += changed;
  update(changed);
}

QImage RadarView::render(const RadarPainter& painter, const QSizeF& box, qreal dpr, QImage* mask) {
  // Rounded up so that a part pixel is still covered: 100.3 at a ratio of 2 gives 201.
  const QSize px(static_cast<int>(std::ceil(box.width() * dpr)), static_cast<int>(std::ceil(box.height() * dpr)));
  QImage image(px, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  if (px.isEmpty()) {
    return image;
  }
  // The caller keeps the mask between calls, and it is redrawn only when the pixel size or ratio
  // differs.
  if (mask->size() != px || mask->devicePixelRatio() != dpr) {
    // Alignment y runs from -1 at the top to 1 at the bottom.
    *mask = QImage(px, QImage::Format_ARGB32_Premultiplied);
    mask->setDevicePixelRatio(dpr);
    mask->fill(Qt::transparent);
    QPainter m(mask);
    const double h = box.height();
    // For a height of 200, an alignment of 0 lands at 100 and 0.5 at 150.
    QLinearGradient fade(0, (D::kMaskOpaqueY + 1) / 2 * h, 0, (D::kMaskClearY + 1) / 2 * h);
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(1, Qt::transparent);
    m.fillRect(QRectF(QPointF(0, 0), box), fade);
  }
  QPainter p(&image);
  painter.paint(p);
  // DestinationIn multiplies what is already in the image by the mask's alpha, so the radar must
  // be painted first.
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.drawImage(0, 0, *mask);
  return image;
}

void RadarView::paintEvent(QPaintEvent* event) {
  ++_paints;
  const qreal dpr = devicePixelRatioF();
  const QSize px(static_cast<int>(std::ceil(_geometry.box.width() * dpr)),
                 static_cast<int>(std::ceil(_geometry.box.height() * dpr)));
  if (px.isEmpty()) {
    return;
  }
  // The picture returned by render() is thrown away, as only the mask is wanted; the zero angles
  // therefore have no effect.
  if (_mask.size() != px || _mask.devicePixelRatio() != dpr || _rings.size() != px) {
    // A new size or geometry: the fade and the rings once, each of the whole box.
    _mask = {};
    (void)render(RadarPainter(_geometry, 0, 0), _geometry.box, dpr, &_mask);
    _rings = QImage(px, QImage::Format_ARGB32_Premultiplied);
    _rings.setDevicePixelRatio(dpr);
    _rings.fill(Qt::transparent);
    QPainter r(&_rings);
    paint::ScopedHighQuality hq(r);
    r.setBrush(Qt::NoBrush);
    r.setPen(QPen(QColor::fromRgba(D::kRingColour), _geometry.ringStroke));
    for (std::size_t i = 0; i < _geometry.ringRadii.size(); ++i) {
      r.drawEllipse(_geometry.ringCentres[i], _geometry.ringRadii[i], _geometry.ringRadii[i]);
    }
  }
  const QRect box = QRectF(QPointF(0, 0), _geometry.box).toAlignedRect();
  if (_frame.size() != px || _frame.devicePixelRatio() != dpr) {
    _frame = QImage(px, QImage::Format_ARGB32_Premultiplied);
    _frame.setDevicePixelRatio(dpr);
    // The new frame holds no picture yet, so the whole box has to be drawn.
    _stale = QRegion(box);
  }
  for (const QRect& r : std::as_const(_stale)) {
    // Edge rectangles are padded and can reach past the box.
    const QRect rect = r & box;
    if (!rect.isEmpty()) {
      _paintedArea += static_cast<qint64>(rect.width()) * rect.height();
      _renderRect(rect, dpr);
    }
  }
  _stale = QRegion();
  QPainter p(this);
  // The exposed region may be larger than what was just redrawn; _frame holds the rest from
  // earlier paints.
  paint::drawImageInRegion(p, QPointF(0, 0), _frame, event->region());
}

void RadarView::_renderRect(const QRect& rect, qreal dpr) {
  // 32 device rows hold two runs of a wedge's spans well under the count at which Qt splits a
  // fill over its threads.
  const int strip = std::max(1, static_cast<int>(std::floor(32 / dpr)));
  QPainter frame(&_frame);
  // Source replaces the old pixels, transparent ones included; blending would leave the former
  // wedge visible.
  frame.setCompositionMode(QPainter::CompositionMode_Source);
  for (int top = rect.top(); top <= rect.bottom(); top += strip) {
    // bottom() is the last row inside the rectangle, hence the added 1: 40 rows in strips of 32
    // give 32 and then 8.
    const QRect part(rect.left(), top, rect.width(), std::min(strip, rect.bottom() + 1 - top));
    // Rounded outwards to whole device pixels: columns 3 to 7 at a ratio of 1.5 become 4 to 11.
    const QRect device =
        QRect(QPoint(static_cast<int>(std::floor(part.left() * dpr)), static_cast<int>(std::floor(part.top() * dpr))),
              QPoint(static_cast<int>(std::ceil((part.right() + 1) * dpr)) - 1,
                     static_cast<int>(std::ceil((part.bottom() + 1) * dpr)) - 1)) &
        _frame.rect();
    if (device.isEmpty()) {
      continue;
    }
    QImage piece(device.size(), QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    {
      // The inner scope ends this painter before piece is read for the copy.
      QPainter p(&piece);
      // With translate() before scale(), a logical x lands at x * dpr minus the piece's left edge;
      // the other order would scale the offset too.
      p.translate(-QPointF(device.topLeft()));
      p.scale(dpr, dpr);
      _painter.paintWedges(p);
      p.resetTransform();
      // Pixel for pixel, whatever the pictures' ratio.
      const QRectF whole(QPointF(0, 0), QSizeF(device.size()));
      p.drawImage(whole, _rings, QRectF(device));
      // The fade comes last so that it acts on wedges and rings alike.
      p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      p.drawImage(whole, _mask, QRectF(device));
    }
    // In device pixels: the frame's own ratio is set aside for the copy.
    frame.save();
    frame.resetTransform();
    frame.scale(1 / dpr, 1 / dpr);
    frame.drawImage(device.topLeft(), piece);
    frame.restore();
  }
}

}  // namespace zelk::screens
