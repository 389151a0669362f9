#pragma once

#include "foundation/view/route_table.h"
#include "foundation/view/value_notifier.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace zelk::app {

// The shell's navigation, offered to every view below the shell: tab switches, the
// desktop page stack and the current tab. Tabs are 0 servers, 1 devices, 2 home,
// 3 profile, 4 settings on every form factor.
//
//   if (auto shell = MainShellNavigator::of(this)) shell->onNavTap(2);
//
// Pages pushed as routes over the shell are not below it: of() gives null there, and
// callers then do nothing.
class MainShellNavigator {
 public:
  static constexpr int kServersTab = 0;
  static constexpr int kDevicesTab = 1;
  static constexpr int kHomeTab = 2;
  static constexpr int kProfileTab = 3;
  static constexpr int kSettingsTab = 4;
  static constexpr int kTabCount = 5;

  struct Operations {
    std::function<void(int)> onNavTap;
    std::function<void(view::WidgetBuilder)> pushDesktopPage;
    // Pops the top page; with a page given, only when it is that page (or lies in it)
    // and is not already leaving.
    std::function<bool(const QWidget*)> popDesktopPage;
  };

  MainShellNavigator(Operations operations, std::shared_ptr<view::ValueNotifier<int>> currentIndex);

  // The nearest shell navigator at or above `context`; null outside the shell.
  [[nodiscard]] static std::shared_ptr<MainShellNavigator> of(const QWidget* context);

  // Drops keyboard focus and switches to the tab; the current tab changes nothing.
  void onNavTap(int index) const;
  // Puts a page over the tab area of the desktop layout. The page is built from
  // `build` whenever it comes on top, so one below another is built anew when it
  // is uncovered.
  void pushDesktopPage(view::WidgetBuilder build) const;
  // Removes the top desktop page; nothing when the stack is empty.
  void popDesktopPage() const;
  // Removes the top desktop page only when `page` is it or lies in it and it is not
  // already leaving: a second pop from the same page does nothing. Returns whether it popped.
  bool popDesktopPage(const QWidget* page) const;

  // The current tab, for views that pause work while their tab is hidden.
  [[nodiscard]] const std::shared_ptr<view::ValueNotifier<int>>& currentIndex() const { return _currentIndex; }

 private:
  Operations _operations;
  std::shared_ptr<view::ValueNotifier<int>> _currentIndex;
};

}  // namespace zelk::app
