/*
 * Wraps a tab in a ticker scope that compares the shared current index with its own, so a hidden
 * tab stops ticking while its widgets live on.
 */
#include "app/core/navigation/keep_alive_page.h"

#include "foundation/view/state_follower.h"

namespace zelk::app {

KeepAlivePage::KeepAlivePage(int index, std::shared_ptr<view::ValueNotifier<int>> currentIndex, QWidget* child,
                             QWidget* parent)
    : view::TickerScope(child, parent), _index(index) {
  setObjectName(QStringLiteral("keep_alive_page_%1").arg(index));
  view::follow(
      this, std::move(currentIndex), [this](const int& current) { setTickersEnabled(current == _index); }, true);
}

}  // namespace zelk::app
