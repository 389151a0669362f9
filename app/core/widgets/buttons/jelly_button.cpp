/*
 * Turns presses into a squash animation and draws the supplied content at the resulting scale.
 * TapHandler reports the press, release or cancel, which drives one controller; each controller
 * tick requests a repaint, and painting reads the scale back from that controller. The pressed
 * scale and spring numbers are read at use, so changing them needs no rebuild.
 */
#include "app/core/widgets/buttons/jelly_button.h"

#include "app/core/widgets/buttons/tap_handler.h"
#include "foundation/animation/curves.h"
#include "foundation/paint/painter_state.h"

namespace zelk::ui {

JellyButton::JellyButton(ContentPainter content, std::function<void()> onPressed, QWidget* parent,
                         anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _content(std::move(content)),
      _onPressed(std::move(onPressed)),
      _controller(JellyButtonDesign::kSquash, scheduler) {
  setAttribute(Qt::WA_NoSystemBackground);
  _repaint = _controller.addListener([this](double) { update(); });
  // The whole box counts as the target, painted or not. Released elsewhere, disabled or hidden
  // mid-press, it springs back without the callback.
  new TapHandler(
      this, TapHandler::wholeWidget(this),
      {[this](int, QPointF) { _onTapDown(); }, [this](int, QPointF) { _onTapUp(); }, [this](int) { _springBack(); }});
}

void JellyButton::setSpring(double stiffness, double damping) {
  _springStiffness = stiffness;
  _springDamping = damping;
}

double JellyButton::contentScale() const {
  static const anim::Curve curve = anim::curves::easeOutCubic();
  // Controller value 0 gives scale 1; value 1 gives the pressed scale, by default 1 + (0.92 - 1) =
  // 0.92.
  return 1.0 + (_pressedScale - 1.0) * curve.transform(_controller.value());
}

void JellyButton::_onTapDown() {
  update();
  _controller.forward();
}

void JellyButton::_onTapUp() {
  _springBack();
  if (isEnabled() && _onPressed) {
    _onPressed();
  }
}

void JellyButton::_springBack() {
  update();
  const anim::SpringDescription spring{1.0, _springStiffness, _springDamping};
  // Starting at the current value avoids a jump after an early release. The negated velocity turns
  // a squash still under way straight into the return.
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
  // Scaling happens about the centre: at 0.92 a 200 wide box has its left edge at 100 - 100 * 0.92
  // = 8.
  painter.translate(box.center());
  painter.scale(s, s);
  painter.translate(-box.center());
  _content(painter, box);
}

}  // namespace zelk::ui
