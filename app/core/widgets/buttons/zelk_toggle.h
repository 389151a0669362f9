#pragma once

#include "app/core/widgets/buttons/zelk_toggle_painter.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/animation/implicit_animation.h"
#include "foundation/async/subscription.h"

#include <QWidget>

#include <functional>

namespace zelk::ui {

struct ZelkToggleTiming {
  static constexpr time::Duration kKnobMove{500};  // on the liquid curve
  static constexpr time::Duration kLook{400};      // knob colour and glow, linear
  static constexpr time::Duration kBorder{200};    // ease-in-out
  static constexpr time::Duration kBounce{500};
};

// The on/off switch of the settings rows. It keeps no value of its own: it shows the value its
// owner gives it and, on a tap, asks for the opposite through onChanged (once per tap, never for
// an outside change). The knob slides with a springy overshoot, lights up when on and bounces at
// every tap, also when the owner then refuses the change.
//
// The knob's glow spreads beyond the 48 by 22 box, so the widget is larger by its contents
// margins: the box is contentsRect(), and a press outside it goes on to the parent.
class ZelkToggle : public QWidget {
 public:
  ZelkToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr,
             anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  // The owner's new value: the knob, its look and the border glide there.
  void setValue(bool value);
  void setOnChanged(std::function<void(bool)> onChanged) { _onChanged = std::move(onChanged); }
  [[nodiscard]] bool value() const { return _value; }

  // Moves the widget so its box's top-left lands on `topLeft` (parent coordinates).
  void placeBoxAt(const QPoint& topLeft);

  [[nodiscard]] ZelkToggleLook look() const;
  [[nodiscard]] double knobScale() const;
  [[nodiscard]] const anim::AnimationController& bounceController() const { return _animController; }
  [[nodiscard]] bool isAnimating() const;
  [[nodiscard]] double scaleFactor() const { return _sf; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _handleTap();
  void _applyScale();
  [[nodiscard]] QRectF _box() const;

  bool _value;
  std::function<void(bool)> _onChanged;
  anim::ImplicitAnimation _knob;
  anim::ImplicitAnimation _look;
  anim::ImplicitAnimation _border;
  anim::AnimationController _animController;
  anim::TweenSequence _scaleAnimation;
  double _sf = 1;
  std::vector<async::Subscription> _repaints;
};

}  // namespace zelk::ui
