#pragma once

#include "app/core/utils/responsive_scale.h"

#include <QWidget>

namespace zelk::ui {
class AnimatedZelkBackground;
class AppLogo;
class GlassBottomNav;
}  // namespace zelk::ui

namespace zelk::view {
class PageView;
}

namespace zelk::app {

class MainShell;

// The shell on phones and tablets: the animated background of the form factor
// behind a page view of the five tabs, the logo at the top and the floating bottom bar.
class MobileShellLayout : public QWidget {
 public:
  struct Design {
    static constexpr double kLogoHeight = 15.23 * 1.38;
    static constexpr double kLogoTop = 25;  // below the safe area
    static constexpr QRgb kLogoTint = 0xFFC1C1C1;
  };

  MobileShellLayout(MainShell& shell, ui::FormFactor form, QWidget* parent = nullptr);

  // Shows the shell's current tab in the bottom bar.
  void sync();

  [[nodiscard]] ui::FormFactor formFactor() const { return _form; }
  [[nodiscard]] view::PageView* pageView() const { return _pages; }
  [[nodiscard]] ui::GlassBottomNav* bottomNav() const { return _nav; }
  [[nodiscard]] ui::AnimatedZelkBackground* background() const { return _background; }
  [[nodiscard]] ui::AppLogo* logo() const { return _logo; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  MainShell& _shell;
  ui::FormFactor _form;
  ui::AnimatedZelkBackground* _background;
  view::PageView* _pages;
  ui::AppLogo* _logo;
  ui::GlassBottomNav* _nav;
};

}  // namespace zelk::app
