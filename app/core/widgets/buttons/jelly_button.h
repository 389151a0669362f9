#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QPainter>
#include <QWidget>

#include <functional>

namespace zelk::ui {

struct JellyButtonDesign {
  static constexpr double kPressedScale = 0.92;
  static constexpr double kSpringDamping = 12;
  static constexpr double kSpringStiffness = 600;
  static constexpr time::Duration kSquash{300};
};

// The press-squash button: its content shrinks towards 92 % while pressed and
// springs back on release. The content is painted (Qt cannot scale a child
// widget), by a callback given the button's full rectangle.
class JellyButton : public QWidget {
 public:
  using ContentPainter = std::function<void(QPainter&, const QRectF&)>;

  explicit JellyButton(ContentPainter content, std::function<void()> onPressed = {}, QWidget* parent = nullptr,
                       anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setOnPressed(std::function<void()> onPressed) { _onPressed = std::move(onPressed); }
  void setPressedScale(double scale) { _pressedScale = scale; }
  void setSpring(double stiffness, double damping);

  // The content's scale now: 1 at rest, towards the pressed scale while held.
  [[nodiscard]] double contentScale() const;
  [[nodiscard]] const anim::AnimationController& controller() const { return _controller; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _onTapDown();
  void _onTapUp();
  void _springBack();

  ContentPainter _content;
  std::function<void()> _onPressed;
  double _pressedScale = JellyButtonDesign::kPressedScale;
  double _springStiffness = JellyButtonDesign::kSpringStiffness;
  double _springDamping = JellyButtonDesign::kSpringDamping;
  anim::AnimationController _controller;
  async::Subscription _repaint;
};

}  // namespace zelk::ui
