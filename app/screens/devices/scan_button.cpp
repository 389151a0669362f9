/*
 * Draws two tappable shapes, a round button with an icon and a rounded pill with a label, each
 * with outer shadows. place() takes the shape in parent coordinates, gets a margin from
 * shadowReach() and sets the widget to the shape grown by it; disc() and pill() then give the
 * shape in widget coordinates for both painting and taps. Painting goes through a kept picture
 * keyed by a counter that place() raises, so a new input to the drawing has to raise it as well.
 */
#include "app/screens/devices/scan_button.h"

#include "app/core/widgets/buttons/tap_handler.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/screens/devices/devices_design.h"
#include "foundation/paint/raster/gaussian_blur.h"
#include "foundation/paint/painter_state.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zelk::screens {

// Takes the furthest shadow, counting a blur as three sigmas. With a sigma of 5, a spread of 2 and
// an offset of (0, 4) that is 15 + 2 + 4 = 21, and the extra pixel makes 22; an empty list gives
// 1.
double shadowReach(const std::vector<paint::BoxShadow>& shadows) {
  double reach = 0;
  for (const auto& s : shadows) {
    const double blur = 3 * paint::sigmaFromBlurRadius(s.blurRadius);
    reach = std::max(reach, blur + s.spread + std::max(std::abs(s.offset.x()), std::abs(s.offset.y())));
  }
  return std::ceil(reach + 1);
}

ScanButton::ScanButton(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
  setObjectName(QStringLiteral("devices_scan_button"));
  setCursor(Qt::PointingHandCursor);
  new ui::TapHandler(this,
                     ui::TapHandler::area(
                         [this](QPointF at) {
                           // Asks disc() at the time of the tap, so a later place() counts without
                           // a new handler.
                           const QPointF d = at - disc().center();
                           return std::hypot(d.x(), d.y()) <= _diameter / 2;
                         },
                         true),
                     [this] {
                       if (_onTap) {
                         _onTap();
                       }
                     });
}

void ScanButton::place(const QRectF& disc, QSizeF iconSize, std::vector<paint::BoxShadow> shadows) {
  // Has to come before the fields are overwritten. A mere move of the disc leaves the counter
  // alone, so the key of the kept picture stays the same.
  if (disc.width() != _diameter || iconSize != _iconSize || shadows != _shadows) {
    ++_changes;
  }
  _diameter = disc.width();
  _iconSize = iconSize;
  _shadows = std::move(shadows);
  _margin = shadowReach(_shadows);
  setGeometry(disc.adjusted(-_margin, -_margin, _margin, _margin).toAlignedRect());
}

QRectF ScanButton::disc() const { return QRectF(_margin, _margin, _diameter, _diameter); }

void ScanButton::paintEvent(QPaintEvent* event) {
  // One clip rectangle at a time: the radar's steps dirty the button in thin bands. Laid by its
  // runs: the corners beyond the shadow's reach are clear.
  QPainter p(this);
  _cache.draw(p, event->region(), size(), _changes, [this](QPainter& c) {
    paint::ScopedHighQuality hq(c);
    const QRectF d = disc();
    paint::paintOuterShadows(c, d, _diameter / 2, _shadows);
    c.setPen(Qt::NoPen);
    c.setBrush(Qt::white);
    c.drawEllipse(d);
    const QRectF icon(d.center() - QPointF(_iconSize.width() / 2, _iconSize.height() / 2), _iconSize);
    ui::GlyphPainter::paintTinted(c, DevicesTextDesign::kScanIcon, icon, Qt::black);
  });
}

ScanPill::ScanPill(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  new ui::TapHandler(this, ui::TapHandler::area([this](QPointF at) { return pill().contains(at); }, true), [this] {
    if (_onTap) {
      _onTap();
    }
  });
}

void ScanPill::place(const QRectF& pill, double radius, QString label, ui::TextStyle style,
                     std::vector<paint::BoxShadow> shadows) {
  _size = pill.size();
  _radius = radius;
  _label = std::move(label);
  _style = std::move(style);
  _shadows = std::move(shadows);
  _margin = shadowReach(_shadows);
  setGeometry(pill.adjusted(-_margin, -_margin, _margin, _margin).toAlignedRect());
  // Raised on each call, even with equal values, so the next paint asks for the pill under a new
  // key.
  ++_placed;
  update();
}

QRectF ScanPill::pill() const { return QRectF(QPointF(_margin, _margin), _size); }

void ScanPill::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  _picture.draw(painter, event->region(), size(), QString::number(_placed), [this](QPainter& p) { _paintPill(p); });
}

void ScanPill::_paintPill(QPainter& p) {
  paint::ScopedHighQuality hq(p);
  const QRectF box = pill();
  paint::paintOuterShadows(p, box, _radius, _shadows);
  QColor fill = QColor::fromRgba(DevicesTextDesign::kPillFill);
  // Replaces whatever alpha the fill constant itself carries.
  fill.setAlphaF(static_cast<float>(DevicesTextDesign::kPillOpacity));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(box, _radius, _radius);
  const ui::TextBlock text(_label, _style, box.width(), Qt::AlignHCenter, this);
  // Centres the text by its top edge: with a margin of 22, a pill 40 high and a text 20 high, that
  // is 42 - 10 = 32.
  text.paint(p, QPointF(box.left(), box.center().y() - text.height() / 2));
}

}  // namespace zelk::screens
