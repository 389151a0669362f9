#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "app/core/theme/zelk_gradients.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/paint/backdrop_source.h"

#include <QWidget>

#include <memory>

namespace zelk::ui {

// The background glow with its centre orbiting an ellipse once per duration.
struct AnimatedBackgroundConfig {
  time::Duration duration{12000};
  double orbitX = 0;
  double orbitY = 0;
  double centerX = 0;
  double centerY = 0;
  RadialGlow glow;  // its own centre is replaced by the orbit's

  bool operator==(const AnimatedBackgroundConfig&) const = default;

  [[nodiscard]] static AnimatedBackgroundConfig mobile();
  [[nodiscard]] static AnimatedBackgroundConfig tablet();
  [[nodiscard]] static AnimatedBackgroundConfig desktop();
  // The preset of a form factor, as the shell picks it.
  [[nodiscard]] static AnimatedBackgroundConfig forFormFactor(FormFactor form);
};

class AnimatedBackgroundPainter {
 public:
  // The glow's centre at orbit time t (0..1): clockwise on screen from the
  // right-hand point of the orbit.
  [[nodiscard]] static QPointF centerAt(const AnimatedBackgroundConfig& config, double t);
  static void paint(QPainter& painter, const QRectF& bounds, const AnimatedBackgroundConfig& config, double t);
};

// The shell's moving background: the child is laid over it and is not rebuilt by
// the orbit. It is also the backdrop glass surfaces above it blur. The glow moves
// about half a pixel per frame, so a tick repaints only once its centre has moved
// a whole device pixel from where it was last painted: the same look for about
// half the frames.
class AnimatedZelkBackground : public QWidget, public paint::BackdropSource {
 public:
  explicit AnimatedZelkBackground(AnimatedBackgroundConfig config, QWidget* child = nullptr, QWidget* parent = nullptr,
                                  anim::FrameScheduler& scheduler = anim::FrameScheduler::global(),
                                  anim::AppLifecycle& lifecycle = anim::AppLifecycle::instance(),
                                  time::Clock& clock = time::Clock::global());

  [[nodiscard]] const AnimatedBackgroundConfig& config() const { return _config; }
  [[nodiscard]] double orbitValue() const { return _controller.value(); }
  [[nodiscard]] const anim::AnimationController& controller() const { return _controller; }

  void paintBackdrop(QPainter& painter, const QRectF& rect) const override;
  [[nodiscard]] const QWidget* sourceWidget() const override { return this; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The glow's centre in device pixels at orbit value t.
  [[nodiscard]] QPointF _centerPx(double t) const;
  void _onTick(double t);

  AnimatedBackgroundConfig _config;
  anim::AnimationController _controller;
  LifecycleAnimationMixin _looping;
  async::Subscription _repaint;
  QPointF _paintedCenterPx{-1e9, -1e9};
  QImage _frame;
};

}  // namespace zelk::ui
