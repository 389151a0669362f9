#pragma once

#include "foundation/window/tray_menu_item.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace zelk::window {

// One tray icon with one context menu. The menu is updated in place: a menu of the same
// shape (same keys and separators in the same order) only gets new labels, tooltips and
// enabled flags, even while it is open; a menu of another shape waits until the open one
// has closed, since replacing the actions of an open menu closes it under the pointer.
class TrayManager : public QObject {
  Q_OBJECT

 public:
  explicit TrayManager(QObject* parent = nullptr);
  ~TrayManager() override;

  [[nodiscard]] static bool isSystemTrayAvailable();

  void setIcon(const QIcon& icon);
  [[nodiscard]] QIcon icon() const;
  void setToolTip(const QString& text);
  [[nodiscard]] QString toolTip() const;
  void setMenu(const TrayMenu& menu);
  // The model last set, which a waiting reshape may not show yet.
  [[nodiscard]] const TrayMenu& menuModel() const { return _model; }
  // The entry as it stands now, or none for an unknown key.
  [[nodiscard]] std::optional<TrayMenuItem> item(const QString& key) const;

  void show();
  void hide();
  [[nodiscard]] bool isVisible() const;

  [[nodiscard]] QMenu* menu() const { return _menu.get(); }
  [[nodiscard]] QSystemTrayIcon* trayIcon() const { return _icon; }

  // As if the user had chosen the item; disabled and unknown items are ignored.
  void activate(const QString& key);

 Q_SIGNALS:
  void itemClicked(const QString& key);
  void leftButtonDown();

 private:
  void _apply();
  void _rebuildActions();
  void _updateActions();
  [[nodiscard]] bool _sameShape() const;

  std::unique_ptr<QMenu> _menu;
  QSystemTrayIcon* _icon;
  TrayMenu _model;
  bool _menuOpen = false;
  bool _reshapePending = false;
};

}  // namespace zelk::window
