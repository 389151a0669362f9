#include "app/screens/devices/radar_view.h"

#include "app/screens/devices/devices_design.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/painter_state.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainterPath>

#include <algorithm>
#include <climits>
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
  for (const double r : {r0, r1}) {
    add(r, a0);
    add(r, a1);
  }
  // The outer arc's extremes where it crosses an axis.
  constexpr double kQuarter = std::numbers::pi / 2;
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
  if (a1 - a0 > std::numbers::pi / 4) {
    region += sectorBounds(centre, 0, radius, a0, a1);
    return;
  }
  constexpr int kRings = 4;
  for (int i = 0; i < kRings; ++i) {
    region += sectorBounds(centre, radius * i / kRings, radius * (i + 1) / kRings, a0, a1);
  }
}

}  // namespace

namespace {

// The share of a unit pixel inside the half-plane whose edge lies `d` from the pixel's centre
// (positive inside), for an edge normal with components a >= b >= 0: the exact area, as an
// antialiasing rasteriser covers it.
double halfPlaneCoverage(double d, double a, double b) {
  const double outer = (a + b) / 2;
  const double ad = std::abs(d);
  if (ad >= outer) {
    return d > 0 ? 1.0 : 0.0;
  }
  const double inner = (a - b) / 2;
  if (ad <= inner) {
    return 0.5 + d / a;
  }
  const double t = outer - ad;
  const double corner = t * t / (2 * a * b);
  return d > 0 ? 1 - corner : corner;
}

double edgeCoverage(double d, double nx, double ny) {
  nx = std::abs(nx);
  ny = std::abs(ny);
  return nx >= ny ? halfPlaneCoverage(d, nx, ny) : halfPlaneCoverage(d, ny, nx);
}

// A pie sector (sweep under half a turn) in device pixels: inside both edges' half-planes and
// the disc.
struct Sector {
  double cx, cy, radius;
  // The inward normals of the start and the end edge.
  double n1x, n1y, n2x, n2y;

  Sector(QPointF centre, double r, double start, double sweep, qreal dpr)
      : cx(centre.x() * dpr),
        cy(centre.y() * dpr),
        radius(r * dpr),
        n1x(-std::sin(start)),
        n1y(std::cos(start)),
        n2x(std::sin(start + sweep)),
        n2y(-std::cos(start + sweep)) {}

  [[nodiscard]] bool contains(double px, double py) const {
    return px * n1x + py * n1y >= 0 && px * n2x + py * n2y >= 0 && px * px + py * py <= radius * radius;
  }

  // The share of device pixel (x, y) inside the sector. Where one edge crosses the pixel its
  // exact area; where two meet in it (the tip, the outer corners), counted on a fine grid.
  [[nodiscard]] double coverage(int x, int y) const {
    const double px = x + 0.5 - cx;
    const double py = y + 0.5 - cy;
    const double d1 = px * n1x + py * n1y;
    const double d2 = px * n2x + py * n2y;
    // A pixel's centre lies within 0.71 of every line through the pixel.
    if (d1 < -1 || d2 < -1) {
      return 0;
    }
    const double r2 = px * px + py * py;
    if (r2 > (radius + 1) * (radius + 1)) {
      return 0;
    }
    if (d1 > 1 && d2 > 1 && radius > 1 && r2 < (radius - 1) * (radius - 1)) {
      return 1;
    }
    const double r = std::sqrt(r2);
    const double c1 = edgeCoverage(d1, n1x, n1y);
    const double c2 = edgeCoverage(d2, n2x, n2y);
    const double c3 = r > 0 ? edgeCoverage(radius - r, px / r, py / r) : 1.0;
    if (c1 == 0 || c2 == 0 || c3 == 0) {
      return 0;
    }
    const int partial = (c1 < 1) + (c2 < 1) + (c3 < 1);
    if (partial <= 1) {
      return c1 * c2 * c3;
    }
    constexpr int kGrid = 16;
    int inside = 0;
    for (int j = 0; j < kGrid; ++j) {
      const double sy = y + (j + 0.5) / kGrid - cy;
      for (int i = 0; i < kGrid; ++i) {
        inside += contains(x + (i + 0.5) / kGrid - cx, sy);
      }
    }
    return static_cast<double>(inside) / (kGrid * kGrid);
  }
};

}  // namespace

void RadarPainter::composeInto(QImage& frame, const QRect& device, qreal dpr, const QImage& fadedRings,
                               const QImage& keep) const {
  const RadarGeometry& g = _geometry;
  const Sector wedge1(g.centre, g.wedge1Radius, _wedge1, D::kWedge1Sweep, dpr);
  const Sector wedge2(g.centre, g.wedge2Radius, _wedge2, D::kWedge2Sweep, dpr);
  const QColor colour = QColor::fromRgba(D::kWedgeColour);
  const double alpha1 = colour.alphaF() * D::kWedge1Opacity;
  const double alpha2 = colour.alphaF() * D::kWedge2Opacity;
  const double red = colour.redF(), green = colour.greenF(), blue = colour.blueF();
  const QRect area = device & frame.rect() & fadedRings.rect() & keep.rect();
  // Outside both wedges' bounds the rings alone show: whole rows of them copied, and the
  // wedges worked out only within their bounds.
  const QRect bounds1 =
      sectorBounds(g.centre * dpr, 0, g.wedge1Radius * dpr, _wedge1, _wedge1 + D::kWedge1Sweep) & area;
  const QRect bounds2 =
      sectorBounds(g.centre * dpr, 0, g.wedge2Radius * dpr, _wedge2, _wedge2 + D::kWedge2Sweep) & area;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
    const auto* ring = reinterpret_cast<const QRgb*>(fadedRings.constScanLine(y));
    std::copy(ring + area.left(), ring + area.right() + 1, out + area.left());
    const bool in1 = y >= bounds1.top() && y <= bounds1.bottom() && !bounds1.isEmpty();
    const bool in2 = y >= bounds2.top() && y <= bounds2.bottom() && !bounds2.isEmpty();
    if (!in1 && !in2) {
      continue;
    }
    const int left = std::min(in1 ? bounds1.left() : INT_MAX, in2 ? bounds2.left() : INT_MAX);
    const int right = std::max(in1 ? bounds1.right() : INT_MIN, in2 ? bounds2.right() : INT_MIN);
    const uchar* k = keep.constScanLine(y);
    for (int x = left; x <= right; ++x) {
      // Wedge 2 over wedge 1, in the one colour; the faded rings over both.
      const bool at1 = in1 && x >= bounds1.left() && x <= bounds1.right();
      const bool at2 = in2 && x >= bounds2.left() && x <= bounds2.right();
      const double a1 = at1 ? alpha1 * wedge1.coverage(x, y) : 0.0;
      const double a2 = at2 ? alpha2 * wedge2.coverage(x, y) : 0.0;
      const double w = (a1 + a2 * (1 - a1)) * k[x];
      if (w == 0) {
        continue;
      }
      const QRgb r = ring[x];
      out[x] = qRgba(qRed(r) + static_cast<int>(red * w + 0.5), qGreen(r) + static_cast<int>(green * w + 0.5),
                     qBlue(r) + static_cast<int>(blue * w + 0.5), qAlpha(r) + static_cast<int>(w + 0.5));
    }
  }
}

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
  _rings = {};
  _frame = {};
  update();
}

void RadarView::setAngles(double wedge1, double wedge2) {
  RadarPainter next(_geometry, wedge1, wedge2);
  if (!next.shouldRepaint(_painter)) {
    return;
  }
  const QRegion changed = next.changedRegion(_painter);
  _painter = next;
  _stale += changed;
  update(changed);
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

void RadarView::paintEvent(QPaintEvent* event) {
  ++_paints;
  const qreal dpr = devicePixelRatioF();
  const QSize px(static_cast<int>(std::ceil(_geometry.box.width() * dpr)),
                 static_cast<int>(std::ceil(_geometry.box.height() * dpr)));
  if (px.isEmpty()) {
    return;
  }
  if (_rings.size() != px || _rings.devicePixelRatio() != dpr) {
    // A new size or geometry: the fade and the rings once, each of the whole box, kept as the
    // rings with their fade and, per pixel, the share of a wedge beneath that shows.
    QImage mask;
    (void)render(RadarPainter(_geometry, 0, 0), _geometry.box, dpr, &mask);
    _rings = QImage(px, QImage::Format_ARGB32_Premultiplied);
    _rings.setDevicePixelRatio(dpr);
    _rings.fill(Qt::transparent);
    {
      QPainter r(&_rings);
      paint::ScopedHighQuality hq(r);
      r.setBrush(Qt::NoBrush);
      r.setPen(QPen(QColor::fromRgba(D::kRingColour), _geometry.ringStroke));
      for (std::size_t i = 0; i < _geometry.ringRadii.size(); ++i) {
        r.drawEllipse(_geometry.ringCentres[i], _geometry.ringRadii[i], _geometry.ringRadii[i]);
      }
    }
    _keep = QImage(px, QImage::Format_Alpha8);
    for (int y = 0; y < px.height(); ++y) {
      auto* ring = reinterpret_cast<QRgb*>(_rings.scanLine(y));
      const auto* fade = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
      uchar* keep = _keep.scanLine(y);
      for (int x = 0; x < px.width(); ++x) {
        const int m = qAlpha(fade[x]);
        const QRgb c = ring[x];
        keep[x] = static_cast<uchar>(((255 - qAlpha(c)) * m + 127) / 255);
        ring[x] = qRgba((qRed(c) * m + 127) / 255, (qGreen(c) * m + 127) / 255, (qBlue(c) * m + 127) / 255,
                        (qAlpha(c) * m + 127) / 255);
      }
    }
    _frame = {};
  }
  const QRect box = QRectF(QPointF(0, 0), _geometry.box).toAlignedRect();
  if (_frame.size() != px || _frame.devicePixelRatio() != dpr) {
    _frame = QImage(px, QImage::Format_ARGB32_Premultiplied);
    _frame.setDevicePixelRatio(dpr);
    _stale = QRegion(box);
  }
  for (const QRect& r : std::as_const(_stale)) {
    const QRect rect = r & box;
    if (!rect.isEmpty()) {
      _paintedArea += static_cast<qint64>(rect.width()) * rect.height();
      _renderRect(rect, dpr);
    }
  }
  _stale = QRegion();
  QPainter p(this);
  paint::drawImageInRegion(p, QPointF(0, 0), _frame, event->region());
}

void RadarView::_renderRect(const QRect& rect, qreal dpr) {
  const QRect device =
      QRect(QPoint(static_cast<int>(std::floor(rect.left() * dpr)), static_cast<int>(std::floor(rect.top() * dpr))),
            QPoint(static_cast<int>(std::ceil((rect.right() + 1) * dpr)) - 1,
                   static_cast<int>(std::ceil((rect.bottom() + 1) * dpr)) - 1)) &
      _frame.rect();
  if (!device.isEmpty()) {
    _painter.composeInto(_frame, device, dpr, _rings, _keep);
  }
}

}  // namespace zelk::screens
