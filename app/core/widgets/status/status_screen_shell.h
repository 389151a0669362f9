#pragma once

#include "app/core/widgets/navigation/glass_bottom_nav.h"
#include "app/core/widgets/text/app_header.h"
#include "foundation/animation/ticker.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace zelk::ui {

struct StatusScreenShellDesign {
  static constexpr double kLogoTop = 25;    // times the scale factor, below the top of the safe area
  static constexpr int kSelectedIndex = 4;  // the settings icon, always
  [[nodiscard]] static std::vector<GlassNavItem> items();
};

// The frame of the pages opened as routes of their own: the still background, the word mark at
// the top and the bottom bar, whose every icon closes the page. The bar's selection never moves.
// Closing goes through the navigator's pop rule: only while the page is on top, and once, so a
// double tap cannot close the page beneath.
class StatusScreenShell : public QWidget {
 public:
  explicit StatusScreenShell(QWidget* child, QWidget* parent = nullptr,
                             anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] QWidget* child() const { return _child; }
  [[nodiscard]] AppLogo* logo() const { return _logo; }
  [[nodiscard]] GlassBottomNav* bottomNav() const { return _nav; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _relayout();
  void _close();

  QWidget* _background;
  QWidget* _stack;
  QPointer<QWidget> _child;
  AppLogo* _logo;
  GlassBottomNav* _nav;
};

}  // namespace zelk::ui
