/*
 * Picks one of four screens from a stored flag and the window width. The constructor reads the
 * flag into _codeEntered once; the switch then asks _showsFor for a screen number and builds the
 * widget for it. Nothing here writes _codeEntered later, so from then on only the window width can
 * alter the choice.
 */
#include "app/core/navigation/code_gate.h"

#include "app/core/navigation/app_screens.h"
#include "app/core/navigation/app_shell.h"
#include "app/core/utils/responsive_scale.h"
#include "foundation/storage/lenient_preferences.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/view/size_class_switch.h"

#include <QLoggingCategory>

namespace zelk::app {

Q_LOGGING_CATEGORY(lcCodeGate, "zelk.app.code_gate")

namespace {

QWidget* blankPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("codeGateBlank"));
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(CodeGate::kBlankColor));
  page->setPalette(palette);
  // A child widget paints its palette's Window colour only with this on; without it the parent
  // would show through.
  page->setAutoFillBackground(true);
  return page;
}

}  // namespace

CodeGate::CodeGate(std::shared_ptr<storage::PreferencesStore> preferences, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("codeGate"));
  if (preferences) {
    try {
      // An empty result counts as false and leads to code entry, while a failed read or a null
      // store leaves _codeEntered empty and leads to the blank page.
      _codeEntered = storage::LenientPreferences(*preferences).getBool(QStringLiteral("code_entered")).value_or(false);
    } catch (const std::exception& error) {
      // Left on the blank page, as a read that never ends would.
      qCWarning(lcCodeGate) << "code_entered cannot be read:" << error.what();
    }
  }
  _switch = new view::SizeClassSwitch([this](QSizeF window) { return static_cast<int>(_showsFor(window.width())); },
                                      [this](int shows) -> QWidget* {
                                        switch (static_cast<Shows>(shows)) {
                                          case Shows::Blank:
                                            return blankPage();
                                          case Shows::CodeEntry:
                                            return AppScreens::codeEntry();
                                          case Shows::Welcome:
                                            return AppScreens::welcome();
                                          case Shows::AppShell:
                                            return new AppShell();
                                        }
                                        return nullptr;
                                      },
                                      this);
}

CodeGate::Shows CodeGate::shows() const {
  // A negative size class is taken as no choice made yet, so the answer is worked out from the
  // present window width.
  return _switch->sizeClass() < 0 ? _showsFor(window()->width()) : static_cast<Shows>(_switch->sizeClass());
}

QWidget* CodeGate::content() const { return _switch->child(); }

void CodeGate::resizeEvent(QResizeEvent*) { _switch->setGeometry(rect()); }

CodeGate::Shows CodeGate::_showsFor(double windowWidth) const {
  // Tests whether a value is held, not the flag itself: a stored false goes on to the next check.
  if (!_codeEntered) {
    return Shows::Blank;
  }
  if (!*_codeEntered) {
    return Shows::CodeEntry;
  }
  return ui::ResponsiveScale(windowWidth, 0).isDesktop() ? Shows::AppShell : Shows::Welcome;
}

}  // namespace zelk::app
