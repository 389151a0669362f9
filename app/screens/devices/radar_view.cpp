#include "app/screens/devices/radar_view.h"

#include "app/screens/devices/devices_design.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/raster/coverage_blend.h"
#include "foundation/paint/raster/pie_sector.h"
#include "foundation/paint/shade_beneath.h"
#include "foundation/paint/straight_target.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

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

// The band swept by an edge moving from angle a to b out to `radius`, as one small rectangle per
// ring of the radius, so that a slanted edge does not dirty the whole square it spans. A slanted
// piece's rectangle grows with the square of its length, and each rectangle costs every widget
// beneath a paint call: rings of about 32 pixels draw some half of what four did.
void addSweep(std::vector<QRect>& rects, QPointF centre, double radius, double a, double b) {
  if (a == b) {
    return;
  }
  const double a0 = std::min(a, b);
  const double a1 = std::max(a, b);
  if (a1 - a0 > std::numbers::pi / 4) {
    rects.push_back(paint::sectorBounds(centre, 0, radius, a0, a1));
    return;
  }
  constexpr double kRingLength = 32;
  const int rings = std::max(4, static_cast<int>(std::ceil(radius / kRingLength)));
  for (int i = 0; i < rings; ++i) {
    rects.push_back(paint::sectorBounds(centre, radius * i / rings, radius * (i + 1) / rings, a0, a1));
  }
}

}  // namespace

void RadarPainter::composeInto(QImage& frame, std::span<const QRect> device, qreal dpr, const QImage& fadedRings,
                               const QImage& keep) const {
  const RadarGeometry& g = _geometry;
  const double alpha = QColor::fromRgba(D::kWedgeColour).alphaF();
  // Wedge 2 over wedge 1, in the one colour; the faded rings over both.
  const paint::SectorFill wedges[] = {
      {paint::PieSector(g.centre * dpr, g.wedge1Radius * dpr, _wedge1, D::kWedge1Sweep), alpha * D::kWedge1Opacity},
      {paint::PieSector(g.centre * dpr, g.wedge2Radius * dpr, _wedge2, D::kWedge2Sweep), alpha * D::kWedge2Opacity}};
  paint::composeSectorsBeneath(frame, device, D::kWedgeColour, wedges, fadedRings, keep);
}

QRegion RadarPainter::changedRegion(const RadarPainter& previous) const {
  if (previous._geometry != _geometry) {
    return QRegion(QRectF(QPointF(0, 0), _geometry.box).toAlignedRect());
  }
  const RadarGeometry& g = _geometry;
  std::vector<QRect> rects;
  addSweep(rects, g.centre, g.wedge1Radius, previous._wedge1, _wedge1);
  addSweep(rects, g.centre, g.wedge1Radius, previous._wedge1 + D::kWedge1Sweep, _wedge1 + D::kWedge1Sweep);
  addSweep(rects, g.centre, g.wedge2Radius, previous._wedge2, _wedge2);
  addSweep(rects, g.centre, g.wedge2Radius, previous._wedge2 + D::kWedge2Sweep, _wedge2 + D::kWedge2Sweep);
  return paint::unitedRects(rects);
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
  _laid->setPicture(nullptr, {}, {});
  update();
}

void RadarView::setAngles(double wedge1, double wedge2) {
  RadarPainter next(_geometry, wedge1, wedge2);
  if (!next.shouldRepaint(_painter)) {
    return;
  }
  // Below the line where the fade clears, a wedge's move changes no pixel: neither the radar
  // nor what lies beneath it (the shadow, the cards, the title) is drawn again there.
  const QRegion changed = next.changedRegion(_painter) & _fadedIn();
  _painter = next;
  _stale += changed;
  update(repaintAreaOf(changed));
}

QRegion RadarView::repaintAreaOf(const QRegion& changed) {
  // Each rectangle of a paint's region costs every widget beneath and above it a clip, and the
  // window a copy to the screen, far more than the pixels of a thin band do: the bands are
  // merged while the merged rectangle covers little more than twice their pixels (a wedge's
  // edges sweep two thin slanted strips, whose bands a handful of rectangles cover).
  std::vector<QRect> merged;
  for (const QRect& band : changed) {
    merged.push_back(band);
  }
  const auto area = [](const QRect& r) { return static_cast<qint64>(r.width()) * r.height(); };
  std::vector<qint64> covered;
  for (const QRect& r : merged) {
    covered.push_back(area(r));
  }
  // The first pair in order that joins is joined, and the search starts again. Before the
  // rectangle just joined, every pair but those with it was already found not to join: only
  // those are tried again there.
  const auto joins = [&](std::size_t i, std::size_t j) {
    return area(merged[i] | merged[j]) <= 2 * (covered[i] + covered[j]) + kRectangleCost;
  };
  const auto join = [&](std::size_t i, std::size_t j) {
    merged[i] |= merged[j];
    covered[i] += covered[j];
    merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(j));
    covered.erase(covered.begin() + static_cast<std::ptrdiff_t>(j));
  };
  for (std::size_t changed = 0; merged.size() > 1;) {
    bool joined = false;
    for (std::size_t i = 0; i < changed && !joined; ++i) {
      if (joins(i, changed)) {
        join(i, changed);
        changed = i;
        joined = true;
      }
    }
    for (std::size_t i = changed; i < merged.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < merged.size(); ++j) {
        if (joins(i, j)) {
          join(i, j);
          changed = i;
          joined = true;
          break;
        }
      }
    }
    if (!joined) {
      break;
    }
  }
  QRegion region;
  for (const QRect& r : merged) {
    region += r;
  }
  return region;
}

QRect RadarView::_fadedIn() const {
  // The fade is transparent from its clear line on; a pixel more for rounding.
  const double clearY = (D::kMaskClearY + 1) / 2 * _geometry.box.height();
  return {0, 0, static_cast<int>(std::ceil(_geometry.box.width())), static_cast<int>(std::ceil(clearY)) + 1};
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
  if (_frame.size() != px || _frame.devicePixelRatio() != dpr) {
    _frame = QImage(px, QImage::Format_ARGB32_Premultiplied);
    _frame.setDevicePixelRatio(dpr);
    _stale = QRegion(QRectF(QPointF(0, 0), _geometry.box).toAlignedRect());
    // The background beneath may lay the frame with its own pixels, in the same pass: it brings
    // the frame up to date first.
    _laid->setPicture(&_frame, _fadedIn(), [this] { _composeStale(); });
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      if (const auto* source = dynamic_cast<const paint::BackdropSource*>(w)) {
        source->foldShadeBeneath(_laid);
        break;
      }
    }
  }
  _composeStale();
  // Below the fade's clear line the frame is transparent: nothing of it is laid there; nor where
  // the background beneath already laid it.
  QPainter p(this);
  const QRegion region = event->region() & _fadedIn();
  if (const auto straight = paint::StraightTarget::of(p, dpr)) {
    const QPoint place = straight->origin();
    for (const QRect& r :
         _laid->takeUnfolded(straight->image(), straight->covering(region)) & QRect(place, _frame.size())) {
      paint::blendSourceOver(straight->image(), r.topLeft(), _frame, r.translated(-place));
    }
    return;
  }
  (void)_laid->takeUnfolded({}, {});
  paint::drawImageInRegion(p, QPointF(0, 0), _frame, region);
}

void RadarView::_composeStale() {
  if (_frame.isNull() || _stale.isEmpty()) {
    return;
  }
  const qreal dpr = _frame.devicePixelRatio();
  const QRect box = QRectF(QPointF(0, 0), _geometry.box).toAlignedRect();
  std::vector<QRect> bands;
  for (const QRect& r : std::as_const(_stale)) {
    const QRect rect = r & box;
    if (!rect.isEmpty()) {
      _paintedArea += static_cast<qint64>(rect.width()) * rect.height();
      const QRect device = _deviceRect(rect, dpr);
      if (!device.isEmpty()) {
        bands.push_back(device);
      }
    }
  }
  _painter.composeInto(_frame, bands, dpr, _rings, _keep);
  _stale = QRegion();
}

void RadarView::hideEvent(QHideEvent* event) {
  _rings = QImage();
  _keep = QImage();
  _frame = QImage();
  _stale = QRegion();
  _laid->setPicture(nullptr, {}, {});
  QWidget::hideEvent(event);
}

QRect RadarView::_deviceRect(const QRect& rect, qreal dpr) const {
  return QRect(QPoint(static_cast<int>(std::floor(rect.left() * dpr)), static_cast<int>(std::floor(rect.top() * dpr))),
               QPoint(static_cast<int>(std::ceil((rect.right() + 1) * dpr)) - 1,
                      static_cast<int>(std::ceil((rect.bottom() + 1) * dpr)) - 1)) &
         _frame.rect();
}

}  // namespace zelk::screens
