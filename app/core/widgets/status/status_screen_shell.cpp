/*
 * Frames a page: a background container holds the stack, and the stack holds the page's content,
 * the logo and the bottom bar. Each resize runs _relayout, which sizes these from the outside in,
 * and a tap on any bar icon ends in _close, which asks the navigator to pop this page.
 */
#include "app/core/widgets/status/status_screen_shell.h"

#include "app/core/theme/zelk_gradients.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/navigation/nav_icon_table.h"
#include "foundation/view/navigator.h"

#include <cmath>

namespace zelk::ui {

using D = StatusScreenShellDesign;

std::vector<GlassNavItem> StatusScreenShellDesign::items() {
  // The labels are fixed: the bar does not show them.
  return {{NavIconTable::kServers, QStringLiteral("Servers"), std::nullopt},
          {NavIconTable::kDevices, QStringLiteral("Devices"), std::nullopt},
          {NavIconTable::kHome, QStringLiteral("Home"), 24},
          {NavIconTable::kMultihop, QStringLiteral("Profile"), 24},
          {NavIconTable::kSettings, QStringLiteral("Settings"), 24}};
}

StatusScreenShell::StatusScreenShell(QWidget* child, QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent), _stack(new QWidget()), _child(child) {
  setObjectName(QStringLiteral("status_screen_shell"));
  _stack->setObjectName(QStringLiteral("status_screen_stack"));
  _stack->setAttribute(Qt::WA_NoSystemBackground);
  if (_child) {
    _child->setParent(_stack);
  }
  _logo = new AppLogo(0, QColor::fromRgba(AppLogoDesign::kTint), _stack);
  _nav = new GlassBottomNav(
      D::items(), D::kSelectedIndex, [this](int) { _close(); }, _stack, scheduler);
  _nav->setObjectName(QStringLiteral("status_screen_nav"));
  _background = ZelkGradients::backgroundContainer(_stack, this);
  // Needs _background, _stack, _logo and _nav to exist, so it comes last.
  _relayout();
}

void StatusScreenShell::_close() { view::Navigator::popPageOf(this); }

void StatusScreenShell::resizeEvent(QResizeEvent*) { _relayout(); }

void StatusScreenShell::_relayout() {
  _background->setGeometry(rect());
  _stack->setGeometry(_background->rect());
  if (_child) {
    _child->setGeometry(_stack->rect());
  }
  const double sf = ResponsiveScale::of(this).scaleFactor();
  // The height is set before sizeHint() is read, because the hint follows from it.
  _logo->setLogoHeight(AppLogoDesign::kHeaderHeight * sf);
  // Centred across the full width; windows here have no top inset.
  const QSize logo = _logo->sizeHint();
  // Centring uses the exact logo width, not the widget's rounded-up one: a logo 100.5 wide in 393
  // starts at 146.25, rounded to 146.
  _logo->setGeometry(QRect(static_cast<int>(std::lround((width() - _logo->logoSize().width()) / 2)),
                           static_cast<int>(std::lround(D::kLogoTop * sf)), logo.width(), logo.height()));
  // The content fills the whole stack, so the logo and then the bar are lifted above it.
  _logo->raise();
  _nav->raise();
}

}  // namespace zelk::ui
