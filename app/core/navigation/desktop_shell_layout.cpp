/*
 * Sets a sidebar beside a switcher and keeps both matched to the MainShell. A sidebar tap goes to
 * MainShell::onNavTap, which changes the shell's state and calls sync() back here. sync() then
 * gives the switcher either the top desktop page or the tab area. The layout itself stores no tab
 * index or page stack, so a newly built one picks up where the old one stood.
 */
#include "app/core/navigation/desktop_shell_layout.h"

#include "app/core/navigation/app_screens.h"
#include "app/core/navigation/desktop_page_transition.h"
#include "app/core/navigation/main_shell.h"
#include "app/core/utils/scale_layout.h"
#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/navigation/desktop_sidebar_nav.h"
#include "foundation/view/cross_fade_switcher.h"

namespace zelk::app {
namespace {

view::CrossFadeSwitcher::Options switcherOptions() {
  view::CrossFadeSwitcher::Options options;
  options.duration = time::Duration{300};
  options.switchIn = anim::cubic(0.0, 0.0, 0.58, 1.0);   // ease-out
  options.switchOut = anim::cubic(0.42, 0.0, 1.0, 1.0);  // ease-in
  return options;
}

}  // namespace

DesktopShellLayout::DesktopShellLayout(MainShell& shell, QWidget* parent) : QWidget(parent), _shell(shell) {
  setObjectName(QStringLiteral("desktop_shell_layout"));
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("shell_row"));
  _sidebar = new ui::DesktopSidebarNav(
      ui::DesktopSidebarNav::shellItems(), ui::DesktopSidebarNav::positionForTab(shell.currentIndex()),
      [this](int position) { _shell.onNavTap(ui::DesktopSidebarNav::tabForPosition(position)); }, row,
      shell.scheduler());
  _switcher = new view::CrossFadeSwitcher(switcherOptions(), row, shell.scheduler());
  _switcher->setObjectName(QStringLiteral("desktop_page_switcher"));
  ui::ScaleLayout::install(row, [this, row](const ui::ResponsiveScale&) {
    const int sidebarWidth = _sidebar->sizeHint().width();
    _sidebar->setGeometry(0, 0, sidebarWidth, row->height());
    // A row narrower than the sidebar leaves the switcher a width of 0, not a negative one: 200 -
    // 260 gives 0.
    _switcher->setGeometry(sidebarWidth, 0, std::max(0, row->width() - sidebarWidth), row->height());
  });
  _background = new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::desktop(), row, this, shell.scheduler());
  // Comes after the sidebar and the switcher exist, because it uses both, and gives the switcher
  // its first child.
  sync();
}

DesktopPageTransition* DesktopShellLayout::tabs() const {
  return dynamic_cast<DesktopPageTransition*>(_switcher->currentChild());
}

QWidget* DesktopShellLayout::topPage() const {
  return _switcher->currentKey() == kTabsKey ? nullptr : _switcher->currentChild();
}

void DesktopShellLayout::sync() {
  _sidebar->setCurrentIndex(ui::DesktopSidebarNav::positionForTab(_shell.currentIndex()));
  const int depth = _shell.desktopPageCount();
  if (depth > 0) {
    // The depth serves as the key, so a push or pop changes it, say from "1" to "2", and it cannot
    // equal kTabsKey.
    _switcher->setChild(QString::number(depth), _shell.topDesktopPage(), view::Transition::rise());
    return;
  }
  MainShell* shell = &_shell;
  _switcher->setChild(
      kTabsKey,
      [shell] {
        return new DesktopPageTransition(
            shell->currentIndex(), [](int tab) { return ui::DesktopSidebarNav::positionForTab(tab); },
            [](int tab) { return AppScreens::tab(tab); }, MainShellNavigator::kTabCount, nullptr, shell->scheduler());
      },
      view::Transition::fade());
  if (auto* area = tabs()) {
    // An area built just now already has this index, so the call returns at once; one kept from
    // before slides to it.
    area->setIndex(_shell.currentIndex());
  }
}

void DesktopShellLayout::resizeEvent(QResizeEvent*) { _background->setGeometry(rect()); }

}  // namespace zelk::app
