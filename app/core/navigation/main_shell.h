#pragma once

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/utils/responsive_scale.h"
#include "foundation/animation/ticker.h"
#include "foundation/view/route_table.h"
#include "foundation/view/value_notifier.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace zelk::ui {
class FormFactorSwitch;
}

namespace zelk::app {

class DesktopShellLayout;
class MobileShellLayout;

// The five tabs and their navigation. Phones and tablets get a swipeable page view
// under the bottom bar; windows wider than 1370 a sidebar, a sliding tab stack and a
// stack of desktop pages over it. Each form factor is its own tree, built anew when
// the window crosses 600 or 1370; the current tab and the desktop pages stay. Every
// view below finds the shell's navigation through MainShellNavigator::of().
class MainShell : public QWidget {
 public:
  static constexpr int kInitialIndex = MainShellNavigator::kHomeTab;
  static constexpr time::Duration kSlideDuration{300};

  explicit MainShell(QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~MainShell() override;

  [[nodiscard]] int currentIndex() const { return _currentIndex; }
  [[nodiscard]] const std::shared_ptr<view::ValueNotifier<int>>& indexNotifier() const { return _indexNotifier; }
  [[nodiscard]] const std::shared_ptr<MainShellNavigator>& navigator() const { return _navigator; }

  // The tab switch: drops focus; the current tab changes nothing; on desktops it only
  // selects the tab (a desktop page stays on top); elsewhere the page view jumps next
  // to the target on the old tab's side and slides one page to it.
  void onNavTap(int index);
  void pushDesktopPage(view::WidgetBuilder build);
  // Without `page` the top page goes; with one, only when it is (or holds) that page.
  bool popDesktopPage(const QWidget* page = nullptr);
  [[nodiscard]] int desktopPageCount() const { return static_cast<int>(_desktopPages.size()); }
  [[nodiscard]] const view::WidgetBuilder& topDesktopPage() const { return _desktopPages.back(); }

  [[nodiscard]] bool inTransition() const { return _inTransition; }
  [[nodiscard]] std::optional<int> fromIndex() const { return _fromIndex; }
  [[nodiscard]] std::optional<int> jumpIndex() const { return _jumpIndex; }

  [[nodiscard]] ui::FormFactor formFactor() const;
  [[nodiscard]] QWidget* layoutWidget() const;
  [[nodiscard]] MobileShellLayout* mobileLayout() const;
  [[nodiscard]] DesktopShellLayout* desktopLayout() const;
  [[nodiscard]] anim::FrameScheduler& scheduler() const { return _scheduler; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class MobileShellLayout;

  void _setIndex(int index);
  void _sync();
  void _onPageReported(int page);
  void _onSettled(int page);
  void _clearMarks();

  anim::FrameScheduler& _scheduler;
  int _currentIndex = kInitialIndex;
  std::shared_ptr<view::ValueNotifier<int>> _indexNotifier;
  std::shared_ptr<MainShellNavigator> _navigator;
  std::vector<view::WidgetBuilder> _desktopPages;
  bool _inTransition = false;
  std::optional<int> _fromIndex;
  std::optional<int> _jumpIndex;
  ui::FormFactorSwitch* _layout;
};

}  // namespace zelk::app
