/*
 * Holds the current tab, the desktop page builders and the marks of a running tab slide, and shows
 * them through one layout per form factor. Changes come from the navigator's operations, a
 * layout's bar or a page swipe; they update this state first and then reach the layout in place
 * through _sync. A tab slide sets its marks before it moves the page view, and page reports change
 * no tab until those marks are cleared.
 */
#include "app/core/navigation/main_shell.h"

#include "app/core/navigation/desktop_shell_layout.h"
#include "app/core/navigation/mobile_shell_layout.h"
#include "app/core/utils/scale_layout.h"
#include "foundation/view/page_view.h"
#include "foundation/view/provider.h"
#include "foundation/view/size_class_switch.h"
#include "foundation/view/snapshot.h"

namespace zelk::app {

MainShell::MainShell(QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _scheduler(scheduler),
      _indexNotifier(std::make_shared<view::ValueNotifier<int>>(kInitialIndex)) {
  setObjectName(QStringLiteral("MainShell"));
  // The navigator is shared and can outlive the shell, so its operations hold a guarded pointer
  // and do nothing once the shell is gone.
  QPointer<MainShell> self(this);
  MainShellNavigator::Operations operations;
  operations.onNavTap = [self](int index) {
    if (self) {
      self->onNavTap(index);
    }
  };
  operations.pushDesktopPage = [self](view::WidgetBuilder build) {
    if (self) {
      self->pushDesktopPage(std::move(build));
    }
  };
  operations.popDesktopPage = [self](const QWidget* page) { return self && self->popDesktopPage(page); };
  _navigator = std::make_shared<MainShellNavigator>(std::move(operations), _indexNotifier);
  view::Provider<MainShellNavigator>::value(this, _navigator);

  _layout = new ui::FormFactorSwitch(
      [this](ui::FormFactor form) -> QWidget* {
        // A new tree for the form factor: a transition of the old one ends with it.
        _clearMarks();
        if (form == ui::FormFactor::Desktop) {
          return new DesktopShellLayout(*this);
        }
        return new MobileShellLayout(*this, form);
      },
      this);
}

MainShell::~MainShell() = default;

ui::FormFactor MainShell::formFactor() const { return ui::ResponsiveScale::of(this).formFactor(); }

QWidget* MainShell::layoutWidget() const { return _layout->child(); }

MobileShellLayout* MainShell::mobileLayout() const { return dynamic_cast<MobileShellLayout*>(_layout->child()); }

DesktopShellLayout* MainShell::desktopLayout() const { return dynamic_cast<DesktopShellLayout*>(_layout->child()); }

void MainShell::resizeEvent(QResizeEvent*) { _layout->setGeometry(rect()); }

void MainShell::onNavTap(int index) {
  view::dropFocus(this);
  if (index == _currentIndex || index < 0 || index >= MainShellNavigator::kTabCount) {
    return;
  }
  auto* mobile = mobileLayout();
  if (!mobile) {
    _setIndex(index);
    return;
  }
  // Any distance looks like one page: the page next to the target shows the old tab
  // (as a picture: the tab itself stays on its own page), then the view slides one page.
  _clearMarks();
  const int from = _currentIndex;
  // Going from 0 to 3 gives 2, and from 4 to 1 also 2; neighbours such as 2 to 3 give the old page
  // itself, which needs no picture.
  const int jump = from < index ? index - 1 : index + 1;
  // Must be set before jumpToPage: otherwise _onPageReported would take a report of the page
  // jumped to for a swipe and make it the current tab.
  _inTransition = true;
  _fromIndex = from;
  _jumpIndex = jump;
  _setIndex(index);
  auto* pages = mobile->pageView();
  if (jump != from) {
    if (QWidget* old = pages->page(from)) {
      pages->setStandIn(jump, view::Snapshot::of(old));
    }
  }
  pages->jumpToPage(jump);
  pages->animateToPage(index, kSlideDuration, anim::curves::easeInOut());
}

void MainShell::pushDesktopPage(view::WidgetBuilder build) {
  if (!build) {
    return;
  }
  _desktopPages.push_back(std::move(build));
  // Under a phone or tablet layout the builder is only stored; it shows once a desktop layout is
  // built.
  _sync();
}

bool MainShell::popDesktopPage(const QWidget* page) {
  if (_desktopPages.empty()) {
    return false;
  }
  if (page) {
    // Only the page on top, and only once: it leaves the tree at once, so a second
    // pop from it finds another page on top.
    auto* desktop = desktopLayout();
    // Without a desktop layout there is no top page, so a pop that names a page returns false.
    QWidget* top = desktop ? desktop->topPage() : nullptr;
    if (!top || (top != page && !top->isAncestorOf(page))) {
      return false;
    }
  }
  _desktopPages.pop_back();
  _sync();
  return true;
}

void MainShell::_setIndex(int index) {
  // Stored before the notifier and _sync run, since the layouts read the tab back from the shell.
  _currentIndex = index;
  _indexNotifier->setValue(index);
  _sync();
}

void MainShell::_sync() {
  if (auto* mobile = mobileLayout()) {
    mobile->sync();
  } else if (auto* desktop = desktopLayout()) {
    desktop->sync();
  }
}

void MainShell::_onPageReported(int page) {
  view::dropFocus(this);
  if (_inTransition || page == _currentIndex) {
    return;
  }
  _setIndex(page);
}

void MainShell::_onSettled(int page) {
  if (_inTransition && page == _currentIndex) {
    _clearMarks();
  }
}

void MainShell::_clearMarks() {
  if (_jumpIndex) {
    if (auto* mobile = mobileLayout()) {
      mobile->pageView()->clearStandIn(*_jumpIndex);
    }
  }
  _inTransition = false;
  _fromIndex.reset();
  _jumpIndex.reset();
}

}  // namespace zelk::app
