#pragma once

#include "foundation/view/transition.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelk::view {

// Makes a widget on demand; the caller takes ownership.
using WidgetBuilder = std::function<QWidget*()>;

struct Route {
  QString name;
  WidgetBuilder build;
  Transition transition = Transition::page();
};

// The application's one table of named routes: name to builder and transition.
// A name outside the table has no route.
class RouteTable {
 public:
  RouteTable() = default;

  RouteTable& add(const QString& name, WidgetBuilder build, Transition transition = Transition::page());

  [[nodiscard]] std::optional<Route> find(const QString& name) const;
  [[nodiscard]] bool contains(const QString& name) const { return _routes.contains(name); }
  [[nodiscard]] QStringList names() const;

 private:
  QHash<QString, Route> _routes;
  QStringList _order;
};

}  // namespace zelk::view
