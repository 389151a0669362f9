#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace zelk::screens {

struct ChevronArrowsDesign {
  static constexpr time::Duration kEntrance{800};
  static constexpr time::Duration kGlare{2000};
  static constexpr double kWidth = 7;  // each chevron, design units
  static constexpr double kHeight = 12;
  static constexpr double kGap = 4;
  static constexpr double kSlide = -8;  // logical pixels, not scaled
  struct Chevron {
    double begin, end, brightness;
  };
  static constexpr Chevron kChevrons[3] = {{0, 0.5, 0.25}, {0.125, 0.625, 0.5}, {0.25, 0.75, 0.75}};
  [[nodiscard]] static double rowWidth() { return 3 * kWidth + 2 * kGap; }
};

// Three chevrons on the slide-to-start track that slide in once and brighten left to right,
// with a glare sweeping across them every 2 s while the application is not paused.
class ChevronArrows : public QWidget {
 public:
  explicit ChevronArrows(QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~ChevronArrows() override;

  void setScaleFactor(double sf);
  void setOpacity(double opacity);

  [[nodiscard]] const anim::AnimationController& glare() const { return _glareController; }
  [[nodiscard]] const anim::AnimationController& entrance() const { return _entranceController; }

  // The row as drawn at `sf` for the given controller values, for tests and pictures.
  [[nodiscard]] static QImage render(double sf, qreal dpr, double entrance, double glare);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  anim::AnimationController _entranceController;
  anim::AnimationController _glareController;
  std::unique_ptr<ui::LifecycleAnimationMixin> _looping;
  std::vector<async::Subscription> _repaints;
  double _sf = 1;
  double _opacity = 1;
  time::TimerHandle _start;
};

}  // namespace zelk::screens
