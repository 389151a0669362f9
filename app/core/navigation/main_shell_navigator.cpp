/*
 * Forwards navigation calls from views to the functions the shell supplied, so that views need no
 * pointer to the shell. A call whose function is empty does nothing.
 */
#include "app/core/navigation/main_shell_navigator.h"

#include "foundation/view/provider.h"

namespace zelk::app {

MainShellNavigator::MainShellNavigator(Operations operations, std::shared_ptr<view::ValueNotifier<int>> currentIndex)
    : _operations(std::move(operations)), _currentIndex(std::move(currentIndex)) {}

std::shared_ptr<MainShellNavigator> MainShellNavigator::of(const QWidget* context) {
  return view::Provider<MainShellNavigator>::of(context);
}

void MainShellNavigator::onNavTap(int index) const {
  if (_operations.onNavTap) {
    _operations.onNavTap(index);
  }
}

void MainShellNavigator::pushDesktopPage(view::WidgetBuilder build) const {
  if (_operations.pushDesktopPage && build) {
    _operations.pushDesktopPage(std::move(build));
  }
}

void MainShellNavigator::popDesktopPage() const {
  if (_operations.popDesktopPage) {
    // Null tells the operation to pop whichever page is on top.
    _operations.popDesktopPage(nullptr);
  }
}

bool MainShellNavigator::popDesktopPage(const QWidget* page) const {
  // A null page is refused here, since passed on it would pop the top page unchecked.
  return page && _operations.popDesktopPage && _operations.popDesktopPage(page);
}

}  // namespace zelk::app
