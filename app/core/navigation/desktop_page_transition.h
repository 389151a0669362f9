#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace zelk::view {
class OffstageStack;
}

namespace zelk::app {

// The desktop tab area: all five tabs built once and kept, only the current one on
// stage with its tickers running (and, during a switch, the outgoing one). A switch
// slides both by one page height over 300 ms: a tab further down the sidebar rises
// from below while the old one leaves upward, and the reverse.
class DesktopPageTransition : public QWidget {
 public:
  static constexpr time::Duration kDuration{300};

  using Order = std::function<int(int tab)>;
  using TabBuilder = std::function<QWidget*(int tab)>;

  DesktopPageTransition(int index, Order order, TabBuilder buildTab, int tabCount, QWidget* parent = nullptr,
                        anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~DesktopPageTransition() override;

  void setIndex(int index);
  [[nodiscard]] int index() const { return _index; }
  [[nodiscard]] std::optional<int> previous() const { return _previous; }
  [[nodiscard]] bool isAnimating() const { return _controller.isAnimating(); }
  [[nodiscard]] view::OffstageStack* stack() const { return _stack; }
  [[nodiscard]] QWidget* tab(int index) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _apply(double t);
  void _onStage();

  int _index;
  Order _order;
  view::OffstageStack* _stack;
  anim::AnimationController _controller;
  async::Subscription _values;
  async::Subscription _statuses;
  std::optional<int> _previous;
  int _direction = 1;
};

}  // namespace zelk::app
