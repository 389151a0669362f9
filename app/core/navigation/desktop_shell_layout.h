#pragma once

#include <QPointer>
#include <QWidget>

namespace zelk::ui {
class AnimatedZelkBackground;
class DesktopSidebarNav;
}  // namespace zelk::ui

namespace zelk::view {
class CrossFadeSwitcher;
}

namespace zelk::app {

class DesktopPageTransition;
class MainShell;

// The shell on windows wider than 1370: the sidebar on the desktop background and,
// filling the rest, either the sliding tab area or the top desktop page, cross-faded
// in 300 ms (a page also rises from 8 % of its height). Only the top page is built.
class DesktopShellLayout : public QWidget {
 public:
  static inline const QString kTabsKey = QStringLiteral("tabs");

  explicit DesktopShellLayout(MainShell& shell, QWidget* parent = nullptr);

  // Shows the shell's current tab and desktop page stack.
  void sync();

  [[nodiscard]] ui::DesktopSidebarNav* sidebar() const { return _sidebar; }
  [[nodiscard]] view::CrossFadeSwitcher* switcher() const { return _switcher; }
  // The tab area while no desktop page is pushed, else null.
  [[nodiscard]] DesktopPageTransition* tabs() const;
  // The desktop page shown on top, else null.
  [[nodiscard]] QWidget* topPage() const;
  [[nodiscard]] ui::AnimatedZelkBackground* background() const { return _background; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  MainShell& _shell;
  ui::AnimatedZelkBackground* _background;
  ui::DesktopSidebarNav* _sidebar;
  view::CrossFadeSwitcher* _switcher;
};

}  // namespace zelk::app
