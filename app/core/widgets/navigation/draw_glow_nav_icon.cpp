/*
 * Runs one controller between 0 and 1 for the icon's drawing, eases its value and paints the
 * result. Selection changes start the controller, its listener asks for a repaint, and painting
 * reads the eased progress and the icon's square. The curve is remembered separately from the
 * controller's direction, so a reversal midway does not jump.
 */
#include "app/core/widgets/navigation/draw_glow_nav_icon.h"

#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/paint/painter_state.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zelk::ui {

DrawGlowNavIcon::DrawGlowNavIcon(QString iconAsset, bool isSelected, double size, QWidget* parent, Style style,
                                 anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _iconAsset(std::move(iconAsset)),
      _selected(isSelected),
      _size(size),
      _style(style),
      _icon(ParsedNavIcon::of(_iconAsset)),
      _controller(style.drawInDuration, scheduler) {
  // Clicks pass through to the parent, which does its own hit testing.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  if (_selected) {
    _controller.setValue(1.0);
  }
  _repaint = _controller.addListener([this](double) { update(); });
  _status = _controller.addStatusListener([this](anim::AnimationStatus status) {
    // At rest the direction is forgotten, so the next start chooses its curve afresh. Both curves
    // agree at 0 and 1, so nothing visible changes.
    if (status == anim::AnimationStatus::Completed || status == anim::AnimationStatus::Dismissed) {
      _curveDirection.reset();
    }
  });
}

void DrawGlowNavIcon::setIconAsset(const QString& iconAsset) {
  if (iconAsset == _iconAsset) {
    return;
  }
  _iconAsset = iconAsset;
  _icon = ParsedNavIcon::of(_iconAsset);
  update();
}

void DrawGlowNavIcon::setSelected(bool selected) {
  if (selected == _selected) {
    return;
  }
  _selected = selected;
  if (selected) {
    _curveDirection = anim::AnimationStatus::Forward;
    _controller.setDuration(_style.drawInDuration);
    _controller.forward(0.0);
  } else {
    // Only a retraction from rest takes the reverse curve. With plain cubics, a value of 0.4 eases
    // to 0.784 on the forward curve but 0.064 on the reverse one, so switching midway would make
    // the icon jump.
    if (!_controller.isAnimating()) {
      _curveDirection = anim::AnimationStatus::Reverse;
    }
    // The duration is for the full range: retracting from 0.4 takes 0.4 of 300 ms, or 120 ms.
    _controller.setDuration(_style.drawOutDuration);
    _controller.reverse();
  }
}

void DrawGlowNavIcon::setIconSize(double size) {
  if (size == _size) {
    return;
  }
  _size = size;
  updateGeometry();
  update();
}

double DrawGlowNavIcon::progress() const {
  static const anim::Curve forward = anim::curves::easeOutCubic();
  static const anim::Curve reverse = anim::curves::easeInCubic();
  const double t = _controller.value();
  return _curveDirection == anim::AnimationStatus::Reverse ? reverse.transform(t) : forward.transform(t);
}

void DrawGlowNavIcon::setIconBox(const QRectF& box) {
  // The smallest whole-pixel rectangle around the box; the lost fraction is kept in _center. A 44
  // square at (10.5, 20.25) gives a 45 square at (10, 20) with its centre at (22.5, 22.25).
  const QRect cover = box.toAlignedRect();
  _center = box.center() - QPointF(cover.topLeft());
  setGeometry(cover);
  // The box can move by a fraction while the geometry stays the same, so the repaint is requested
  // explicitly.
  update();
}

QRectF DrawGlowNavIcon::iconRect() const {
  const QPointF centre = _center.value_or(QRectF(rect()).center());
  return QRectF(centre.x() - _size / 2, centre.y() - _size / 2, _size, _size);
}

QSize DrawGlowNavIcon::sizeHint() const {
  const int side = static_cast<int>(std::ceil(_size));
  return QSize(side, side);
}

void DrawGlowNavIcon::showEvent(QShowEvent* event) {
  // A tab kept out of sight mutes its subtree's tickers; the icon follows the nearest mode.
  _controller.setTickerMode(anim::tickerModeFor(this));
  QWidget::showEvent(event);
}

void DrawGlowNavIcon::paintEvent(QPaintEvent* event) {
  if (!_icon) {
    return;
  }
  QPainter painter(this);
  const QRectF box = iconRect();
  const double a = progress();
  // A drawn icon's glow is a blur: frames where only the background beneath moved copy the
  // picture of the last one.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                          .arg(_iconAsset)
                          .arg(a, 0, 'g', 17)
                          .arg(box.x(), 0, 'g', 17)
                          .arg(box.y(), 0, 'g', 17)
                          .arg(box.width(), 0, 'g', 17)
                          .arg(box.height(), 0, 'g', 17)
                          .arg(_style.color.rgba())
                          .arg(_style.idleOpacity, 0, 'g', 17);
  // The key's 17 digits tell any two doubles apart, so each change of progress or position draws a
  // new picture. The glow's bounds are the widget's rectangle seen from the icon's corner: a 24
  // icon centred in a 48 widget gets (-12, -12, 48, 48).
  _picture.draw(painter, event->region(), size(), key, [&](QPainter& p) {
    p.translate(box.topLeft());
    DrawGlowPainter(_icon, a, _style.color, _style.idleOpacity)
        .paint(p, box.size(), QRectF(rect()).translated(-box.topLeft()));
  });
}

}  // namespace zelk::ui
