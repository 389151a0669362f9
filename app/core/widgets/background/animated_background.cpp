#include "app/core/widgets/background/animated_background.h"

#include "foundation/paint/geometry.h"

#include <QPaintEvent>
#include <QStackedLayout>

#include <cmath>
#include <numbers>

namespace zelk::ui {

AnimatedBackgroundConfig AnimatedBackgroundConfig::mobile() {
  return {time::Duration(12000), 0.15, 0.1, -1.0, -0.2, ZelkGradients::phoneGlow()};
}

AnimatedBackgroundConfig AnimatedBackgroundConfig::tablet() {
  return {time::Duration(12000), 0.12, 0.08, 0.0, -0.35, ZelkGradients::tabletGlow()};
}

AnimatedBackgroundConfig AnimatedBackgroundConfig::desktop() {
  return {time::Duration(12000), 0.12, 0.08, 0.0, 0.0, ZelkGradients::desktopGlow()};
}

AnimatedBackgroundConfig AnimatedBackgroundConfig::forFormFactor(FormFactor form) {
  switch (form) {
    case FormFactor::Desktop:
      return desktop();
    case FormFactor::Tablet:
      return tablet();
    case FormFactor::Phone:
      break;
  }
  return mobile();
}

QPointF AnimatedBackgroundPainter::centerAt(const AnimatedBackgroundConfig& c, double t) {
  const double a = 2 * std::numbers::pi * t;
  return {c.centerX + std::cos(a) * c.orbitX, c.centerY + std::sin(a) * c.orbitY};
}

void AnimatedBackgroundPainter::paint(QPainter& painter, const QRectF& bounds, const AnimatedBackgroundConfig& c,
                                      double t) {
  // The elliptical transform pivots on the box, not on the moving centre.
  ZelkGradients::paintBackground(painter, bounds, c.glow, centerAt(c, t));
}

AnimatedZelkBackground::AnimatedZelkBackground(AnimatedBackgroundConfig config, QWidget* child, QWidget* parent,
                                               anim::FrameScheduler& scheduler, anim::AppLifecycle& lifecycle,
                                               time::Clock& clock)
    : QWidget(parent),
      _config(std::move(config)),
      _controller(_config.duration, scheduler),
      _looping(this, {&_controller}, {}, lifecycle, clock) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QStackedLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) {
    layout->addWidget(child);
  }
  _repaint = _controller.addListener([this](double t) { _onTick(t); });
  _looping.startLooping();
}

QPointF AnimatedZelkBackground::_centerPx(double t) const {
  return paint::alignmentToPoint(QRectF(rect()), AnimatedBackgroundPainter::centerAt(_config, t)) * devicePixelRatioF();
}

void AnimatedZelkBackground::_onTick(double t) {
  const QPointF delta = _centerPx(t) - _paintedCenterPx;
  if (std::abs(delta.x()) >= 1.0 || std::abs(delta.y()) >= 1.0) {
    update();
  }
}

void AnimatedZelkBackground::paintBackdrop(QPainter& painter, const QRectF& rect) const {
  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  AnimatedBackgroundPainter::paint(painter, QRectF(QPointF(0, 0), QSizeF(size())), _config, _controller.value());
  painter.restore();
}

void AnimatedZelkBackground::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRect(event->rect());
  _paintedCenterPx = _centerPx(_controller.value());
  // The glow changes by one grey level over tens of pixels, so it is rendered at
  // a quarter of the device pixels and drawn up: the same look at a fraction of
  // the cost of a full-size radial fill every frame.
  const qreal dpr = devicePixelRatioF();
  const QSize low((width() * dpr + 1) / 2, (height() * dpr + 1) / 2);
  if (_frame.size() != low) {
    _frame = QImage(low, QImage::Format_RGB32);
  }
  {
    QPainter p(&_frame);
    p.scale(low.width() / static_cast<double>(width()), low.height() / static_cast<double>(height()));
    AnimatedBackgroundPainter::paint(p, rect(), _config, _controller.value());
  }
  painter.drawImage(QRectF(rect()), _frame);
}

}  // namespace zelk::ui
