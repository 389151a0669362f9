/*
 * Shows an on/off value through three gliding animations, for the knob position, its look and the
 * border, plus a separate bounce for taps. A tap starts the bounce and calls the owner; the value
 * changes only when setValue comes back, which starts the glides. Every animation tick requests a
 * repaint, which gathers the current values into one look for the painter. The scale factor sets
 * the box, the glow margins and the widget's size together, so they are updated in one place.
 */
#include "app/core/widgets/buttons/zelk_toggle.h"

#include "app/core/utils/responsive_scale.h"
#include "app/core/utils/scale_watcher.h"
#include "app/core/widgets/buttons/liquid_curve.h"
#include "app/core/widgets/buttons/tap_handler.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/paint/raster/gaussian_blur.h"

#include <QPainter>

#include <cmath>

namespace zelk::ui {
namespace {

using D = ZelkToggleDesign;
using T = ZelkToggleTiming;

// In unscaled design units; the scale is applied when painting, so a new scale factor needs no
// change to a running glide.
double knobLeftFor(bool value) { return value ? D::kKnobOnLeft : D::kKnobOffLeft; }

// Room around the box for the on knob's glow: three sigmas beyond the knob, which sits 3 inside.
int glowMargin(double sf) {
  const double reach = 3 * paint::sigmaFromBlurRadius(D::kKnobGlowBlur * sf) - D::kKnobOffLeft * sf;
  // Rounded up so a fraction of a pixel is not cut off, and never negative, as a small blur may
  // end within the box.
  return static_cast<int>(std::ceil(std::max(0.0, reach)));
}

}  // namespace

ZelkToggle::ZelkToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent,
                       anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _value(value),
      _onChanged(std::move(onChanged)),
      // Each starts at its end value: the first build shows the state without moving.
      _knob(knobLeftFor(value), T::kKnobMove, LiquidCurve::curve(), scheduler),
      _look(value ? 1 : 0, T::kLook, anim::curves::linear(), scheduler),
      _border(value ? 1 : 0, T::kBorder, anim::curves::easeInOut(), scheduler),
      _animController(T::kBounce, scheduler),
      _scaleAnimation({{{1.0, 1.08}, anim::curves::easeOutCubic(), 40},
                       {{1.08, 0.97}, anim::curves::easeInOut(), 30},
                       {{0.97, 1.0}, anim::curves::easeOutCubic(), 30}}) {
  setObjectName(QStringLiteral("zelk_toggle"));
  setAttribute(Qt::WA_NoSystemBackground);
  const auto repaint = [this](double) { update(); };
  _repaints.push_back(_knob.addListener(repaint));
  _repaints.push_back(_look.addListener(repaint));
  _repaints.push_back(_border.addListener(repaint));
  _repaints.push_back(_animController.addListener(repaint));
  new ScaleWatcher(this, [this] { _applyScale(); });
  _applyScale();
  // The box is worked out at each press, so the tap area follows later scale changes.
  new TapHandler(this, TapHandler::area([this](QPointF at) { return _box().contains(at); }), [this] { _handleTap(); });
}

void ZelkToggle::setValue(bool value) {
  // An unchanged value returns early, so an owner may repeat it without restarting the glides.
  if (value == _value) {
    return;
  }
  _value = value;
  _knob.animateTo(knobLeftFor(value));
  _look.animateTo(value ? 1 : 0);
  _border.animateTo(value ? 1 : 0);
}

// The weights 40, 30 and 30 put the peak of 1.08 at 0.4 and the dip to 0.97 at 0.7, which is 200
// and 350 ms into the 500 ms bounce. Both ends are 1, so the knob rests at full size before and
// after.
double ZelkToggle::knobScale() const { return _scaleAnimation.at(_animController.value()); }

ZelkToggleLook ZelkToggle::look() const { return {_knob.value(), _look.value(), _border.value(), knobScale()}; }

bool ZelkToggle::isAnimating() const {
  return _knob.isAnimating() || _look.isAnimating() || _border.isAnimating() || _animController.isAnimating();
}

QRectF ZelkToggle::_box() const { return QRectF(contentsRect().topLeft(), QSizeF(D::kWidth * _sf, D::kHeight * _sf)); }

QSize ZelkToggle::sizeHint() const {
  const QMargins m = contentsMargins();
  // Rounded up to whole pixels: at scale 1.1 the 48 by 22 box is 52.8 by 24.2 and gets 53 by 25,
  // plus the margins.
  return QSize(static_cast<int>(std::ceil(D::kWidth * _sf)) + m.left() + m.right(),
               static_cast<int>(std::ceil(D::kHeight * _sf)) + m.top() + m.bottom());
}

void ZelkToggle::placeBoxAt(const QPoint& topLeft) {
  const QMargins m = contentsMargins();
  // With margins of 10, a box wanted at (100, 40) puts the widget at (90, 30).
  setGeometry(QRect(topLeft - QPoint(m.left(), m.top()), sizeHint()));
}

void ZelkToggle::_applyScale() {
  const double sf = ResponsiveScale::of(this).scaleFactor();
  // A zero or negative factor falls back to 1, so the box keeps a size.
  _sf = sf > 0 ? sf : 1;
  // Must be read before the margins change, or the visible box would shift by the difference. If
  // they grow from 10 to 12, a box at (100, 40) stays there while the widget moves from (90, 30)
  // to (88, 28).
  const QPoint boxAt = geometry().topLeft() + QPoint(contentsMargins().left(), contentsMargins().top());
  const int m = glowMargin(_sf);
  setContentsMargins(m, m, m, m);
  updateGeometry();
  if (parentWidget()) {
    placeBoxAt(boxAt);
  } else {
    resize(sizeHint());
  }
  update();
}

void ZelkToggle::showEvent(QShowEvent* event) {
  // Looked up at each show, since the widget may have been given another parent since it was
  // built.
  const auto mode = anim::tickerModeFor(this);
  _knob.setTickerMode(mode);
  _look.setTickerMode(mode);
  _border.setTickerMode(mode);
  _animController.setTickerMode(mode);
  QWidget::showEvent(event);
}

void ZelkToggle::_handleTap() {
  // The bounce plays even when the owner then keeps the value.
  _animController.forward(0.0);
  if (_onChanged) {
    // The copy keeps the function alive if the owner replaces it or deletes the toggle during the
    // call; no member is touched afterwards.
    const auto onChanged = _onChanged;
    onChanged(!_value);
  }
}

void ZelkToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The painter's origin becomes the box's corner, leaving the margins around it for the glow.
  painter.translate(_box().topLeft());
  ZelkTogglePainter::paint(painter, _sf, look());
}

}  // namespace zelk::ui
