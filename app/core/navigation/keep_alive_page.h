#pragma once

#include "foundation/view/ticker_scope.h"
#include "foundation/view/value_notifier.h"

#include <memory>

namespace zelk::app {

// One page of the phone and tablet page view: its tab stays alive off screen, and
// its tickers run only while the shell's current tab is this page.
class KeepAlivePage : public view::TickerScope {
 public:
  KeepAlivePage(int index, std::shared_ptr<view::ValueNotifier<int>> currentIndex, QWidget* child,
                QWidget* parent = nullptr);

  [[nodiscard]] int index() const { return _index; }

 private:
  int _index;
};

}  // namespace zelk::app
