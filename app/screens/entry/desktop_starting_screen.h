#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace zelk::screens {

struct DesktopStartingDesign {
  static constexpr time::Duration kGlare{3500};
  static constexpr double kLogoHeight = 150;
  static constexpr double kLogoTop = 597.33;
  static constexpr double kBadgeWidth = 300.3;
  static constexpr double kBadgeHeight = 167.61;
  static constexpr double kBadgeTop = 712;
};

// The wide window's greeting after onboarding: the desktop hero, the logo with a glare
// sweeping across it every 3.5 s, and the credit badge. A click anywhere hands back to the
// shell, once. It is on screen while the sign-in runs, so nothing large is read or drawn on
// the UI thread per frame: the hero is decoded off it and the still part is kept as a picture.
class DesktopStartingScreen : public QWidget {
 public:
  explicit DesktopStartingScreen(std::function<void()> onComplete, QWidget* parent = nullptr);
  ~DesktopStartingScreen() override;

  [[nodiscard]] const anim::AnimationController& glare() const { return _glareController; }
  // The hero is read on a worker thread; until then the frame shows without it.
  [[nodiscard]] bool heroReady() const { return !_hero.isNull(); }
  // How often everything but the logo was painted, for tests and figures.
  [[nodiscard]] int stillRenders() const { return _still.renders(); }
  // Where the logo and its glare are drawn: all a glare step repaints.
  [[nodiscard]] QRectF logoBox() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _handleComplete();
  void _paintLogo(QPainter& painter, const QRectF& box) const;
  void _paintStill(QPainter& painter) const;

  std::function<void()> _onComplete;
  anim::AnimationController _glareController;
  std::unique_ptr<ui::LifecycleAnimationMixin> _looping;
  async::Subscription _repaint;
  QImage _hero;
  QImage _badge;
  // The frame, hero and badge, which stay while the glare moves.
  paint::CachedPicture<> _still;
  bool _done = false;
};

}  // namespace zelk::screens
