#include "app/core/widgets/buttons/jelly_button.h"

#include "foundation/animation/curves.h"
#include "foundation/paint/painter_state.h"

#include <QMouseEvent>

namespace zelk::ui {

JellyButton::JellyButton(ContentPainter content, std::function<void()> onPressed, QWidget* parent,
                         anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _content(std::move(content)),
      _onPressed(std::move(onPressed)),
      _controller(JellyButtonDesign::kSquash, scheduler) {
  setAttribute(Qt::WA_NoSystemBackground);
  _repaint = _controller.addListener([this](double) { update(); });
}

void JellyButton::setSpring(double stiffness, double damping) {
  _springStiffness = stiffness;
  _springDamping = damping;
}

double JellyButton::contentScale() const {
  static const anim::Curve curve = anim::curves::easeOutCubic();
  return 1.0 + (_pressedScale - 1.0) * curve.transform(_controller.value());
}

void JellyButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // The whole box counts as the target, painted or not.
  event->accept();
  _onTapDown();
}

void JellyButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_pressed) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  if (rect().contains(event->position().toPoint())) {
    _onTapUp();
  } else {
    _onTapCancel();
  }
}

void JellyButton::changeEvent(QEvent* event) {
  // A button disabled mid-press gets no release: spring back now, without the callback.
  if (event->type() == QEvent::EnabledChange && !isEnabled() && _pressed) {
    _pressed = false;
    _springBack();
  }
  QWidget::changeEvent(event);
}

void JellyButton::hideEvent(QHideEvent* event) {
  if (_pressed) {
    _onTapCancel();
  }
  QWidget::hideEvent(event);
}

void JellyButton::_onTapDown() {
  if (!isEnabled()) {
    return;
  }
  _pressed = true;
  update();
  _controller.forward();
}

void JellyButton::_onTapUp() {
  _pressed = false;
  _springBack();
  if (isEnabled() && _onPressed) {
    _onPressed();
  }
}

void JellyButton::_onTapCancel() {
  _pressed = false;
  _springBack();
}

void JellyButton::_springBack() {
  update();
  const anim::SpringDescription spring{1.0, _springStiffness, _springDamping};
  _controller.animateWith(
      std::make_shared<anim::SpringSimulation>(spring, _controller.value(), 0.0, -_controller.velocity()));
}

void JellyButton::paintEvent(QPaintEvent*) {
  if (!_content) {
    return;
  }
  QPainter painter(this);
  paint::ScopedHighQuality quality(painter);
  const QRectF box = rect();
  const double s = contentScale();
  painter.translate(box.center());
  painter.scale(s, s);
  painter.translate(-box.center());
  _content(painter, box);
}

}  // namespace zelk::ui
