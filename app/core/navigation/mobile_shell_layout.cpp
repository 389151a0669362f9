/*
 * Stacks a swipeable page view, a logo and a bottom bar, and ties them to the MainShell. A tap on
 * the bar goes to MainShell::onNavTap, which moves the page view itself; a swipe reaches the shell
 * through pageChanged. Either way the shell changes its index and calls sync(), which has only the
 * bar left to update.
 */
#include "app/core/navigation/mobile_shell_layout.h"

#include "app/core/navigation/app_screens.h"
#include "app/core/navigation/keep_alive_page.h"
#include "app/core/navigation/main_shell.h"
#include "app/core/utils/scale_layout.h"
#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/navigation/glass_bottom_nav.h"
#include "app/core/widgets/text/app_header.h"
#include "foundation/view/page_view.h"

#include <cmath>

namespace zelk::app {

MobileShellLayout::MobileShellLayout(MainShell& shell, ui::FormFactor form, QWidget* parent)
    : QWidget(parent), _shell(shell), _form(form) {
  setObjectName(form == ui::FormFactor::Tablet ? QStringLiteral("tablet_shell_layout")
                                               : QStringLiteral("phone_shell_layout"));
  auto* stack = new QWidget;
  stack->setObjectName(QStringLiteral("shell_stack"));
  auto notifier = shell.indexNotifier();
  // Starts on the shell's current tab, so a layout built after a change of form factor opens where
  // the last one stood. The page builder holds its own reference to the notifier and does not need
  // this layout.
  _pages = new view::PageView(
      MainShellNavigator::kTabCount,
      [notifier](int index) -> QWidget* { return new KeepAlivePage(index, notifier, AppScreens::tab(index)); },
      shell.currentIndex(), stack, shell.scheduler());
  _pages->setObjectName(QStringLiteral("shell_page_view"));
  connect(_pages, &view::PageView::pageChanged, this, [this](int page) { _shell._onPageReported(page); });
  connect(_pages, &view::PageView::settled, this, [this](int page) { _shell._onSettled(page); });

  _logo = new ui::AppLogo(Design::kLogoHeight, QColor::fromRgba(Design::kLogoTint), stack);
  _logo->setObjectName(QStringLiteral("shell_logo"));
  // Drawn over the pages; a swipe that starts on it still moves them.
  _logo->setAttribute(Qt::WA_TransparentForMouseEvents);
  _nav = new ui::GlassBottomNav(
      ui::GlassBottomNav::shellItems(), shell.currentIndex(), [this](int index) { _shell.onNavTap(index); }, stack,
      shell.scheduler());
  ui::ScaleLayout::install(stack, [this, stack](const ui::ResponsiveScale& scale) {
    _pages->setGeometry(stack->rect());
    const double sf = scale.scaleFactor();
    _logo->setLogoHeight(sf * Design::kLogoHeight);
    // Read after setLogoHeight so that the box fits the scaled logo. It is then centred: a logo
    // 120 wide in a stack 400 wide sits at x 140.
    const QSize logo = _logo->sizeHint();
    // A desktop window has no safe-area inset at the top.
    _logo->setGeometry((stack->width() - logo.width()) / 2, static_cast<int>(std::lround(sf * Design::kLogoTop)),
                       logo.width(), logo.height());
    _logo->raise();
    // Raised last, which puts the bar above the logo and the logo above the pages.
    _nav->raise();
  });
  _background =
      new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::forFormFactor(form), stack, this, shell.scheduler());
}

void MobileShellLayout::sync() { _nav->setCurrentIndex(_shell.currentIndex()); }

void MobileShellLayout::resizeEvent(QResizeEvent*) { _background->setGeometry(rect()); }

}  // namespace zelk::app
