/*
 * Keeps the menu of a tray icon in step with a list of entries. setMenu stores the list, and
 * _apply then refreshes the existing actions, rebuilds them, or leaves a flag that is picked up
 * when the open menu closes. A click brings back only a key, which is looked up in the stored list
 * before itemClicked goes out.
 */
#include "foundation/window/tray_manager.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace zelk::window {

namespace {
// Ties an action to its entry's key, so that _sameShape can match the two even when the label has
// changed.
const char* const kKeyProperty = "trayKey";
}

TrayManager::TrayManager(QObject* parent)
    : QObject(parent), _menu(std::make_unique<QMenu>()), _icon(new QSystemTrayIcon(this)) {
  _menu->setObjectName(QStringLiteral("trayMenu"));
  _menu->setToolTipsVisible(true);
  // The icon does not take ownership of the menu; that stays with _menu.
  _icon->setContextMenu(_menu.get());
  connect(_menu.get(), &QMenu::aboutToShow, this, [this] { _menuOpen = true; });
  connect(_menu.get(), &QMenu::aboutToHide, this, [this] {
    _menuOpen = false;
    if (_reshapePending) {
      // Rebuilt once the menu has finished closing, so the action that closed it has fired.
      QMetaObject::invokeMethod(
          this, [this] { _apply(); }, Qt::QueuedConnection);
    }
  });
  connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      Q_EMIT leftButtonDown();
    }
  });
}

TrayManager::~TrayManager() {
  // The menu is a member and goes before the icon, which ~QObject deletes as a child, so the icon
  // has to let go of it first.
  _icon->setContextMenu(nullptr);
  _icon->hide();
}

bool TrayManager::isSystemTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayManager::setIcon(const QIcon& icon) { _icon->setIcon(icon); }
QIcon TrayManager::icon() const { return _icon->icon(); }
void TrayManager::setToolTip(const QString& text) { _icon->setToolTip(text); }
QString TrayManager::toolTip() const { return _icon->toolTip(); }
void TrayManager::show() { _icon->show(); }
void TrayManager::hide() { _icon->hide(); }
bool TrayManager::isVisible() const { return _icon->isVisible(); }

void TrayManager::setMenu(const TrayMenu& menu) {
  // Stored before _apply, since the steps below it read _model.
  _model = menu;
  _apply();
}

std::optional<TrayMenuItem> TrayManager::item(const QString& key) const {
  for (const auto& entry : _model) {
    if (!entry.separator && entry.key == key) {
      return entry;
    }
  }
  return std::nullopt;
}

// Menu clicks and direct calls both pass through here, so neither can report an entry that the
// current model lacks or has disabled.
void TrayManager::activate(const QString& key) {
  const auto entry = item(key);
  if (entry && entry->enabled) {
    Q_EMIT itemClicked(key);
  }
}

// Also runs from the queued call after the menu closes and then shows the latest model, whichever
// one set the flag. If the menu is open again by then, the flag is set anew and the rebuild waits
// for the next closing.
void TrayManager::_apply() {
  if (_sameShape()) {
    // A model that returns to the shape on screen cancels a waiting rebuild.
    _reshapePending = false;
    _updateActions();
  } else if (_menuOpen) {
    _reshapePending = true;
  } else {
    _reshapePending = false;
    _rebuildActions();
  }
}

bool TrayManager::_sameShape() const {
  const auto actions = _menu->actions();
  if (actions.size() != static_cast<qsizetype>(_model.size())) {
    return false;
  }
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const auto& entry = _model[static_cast<std::size_t>(i)];
    // Separators match by kind alone, other entries by key: connect, separator, quit against quit,
    // separator, connect fails at index 0.
    if (actions[i]->isSeparator() != entry.separator ||
        (!entry.separator && actions[i]->property(kKeyProperty).toString() != entry.key)) {
      return false;
    }
  }
  return true;
}

void TrayManager::_rebuildActions() {
  // Deleted later: the action whose click led here may still be on the stack.
  for (QAction* action : _menu->actions()) {
    _menu->removeAction(action);
    // Actions made by the menu have it as their parent; one added from outside belongs to someone
    // else and is only taken out.
    if (action->parent() == _menu.get()) {
      action->deleteLater();
    }
  }
  for (const auto& entry : _model) {
    if (entry.separator) {
      _menu->addSeparator();
      continue;
    }
    auto* action = _menu->addAction(entry.label);
    action->setProperty(kKeyProperty, entry.key);
    action->setObjectName(QStringLiteral("trayAction_") + entry.key);
    // Read at the click from the model of that moment, so a change made meanwhile wins.
    connect(action, &QAction::triggered, this, [this, key = entry.key] { activate(key); });
  }
  _updateActions();
}

// Relies on action i standing for entry i, which holds after a rebuild or once _sameShape has
// agreed.
void TrayManager::_updateActions() {
  const auto actions = _menu->actions();
  for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(_model.size()); ++i) {
    const auto& entry = _model[static_cast<std::size_t>(i)];
    QAction* action = actions[i];
    if (entry.separator) {
      action->setEnabled(false);
      continue;
    }
    if (action->text() != entry.label) {
      action->setText(entry.label);
    }
    const QString tip = entry.tooltip.value_or(QString());
    // Without a tooltip of its own, QAction::toolTip() answers with the action's text, so an empty
    // tip is set without trusting the comparison.
    if (action->toolTip() != tip || tip.isEmpty()) {
      action->setToolTip(tip);
    }
    action->setEnabled(entry.enabled);
  }
}

}  // namespace zelk::window
