/*
 * Stores routes in a hash for lookup, with a separate list of names because the hash keeps no
 * order.
 */
#include "foundation/view/route_table.h"

namespace zelk::view {

RouteTable& RouteTable::add(const QString& name, WidgetBuilder build, Transition transition) {
  // Adding a known name replaces its route but keeps its first place in the list.
  if (!_routes.contains(name)) {
    _order.append(name);
  }
  _routes.insert(name, Route{name, std::move(build), transition});
  return *this;
}

std::optional<Route> RouteTable::find(const QString& name) const {
  const auto it = _routes.constFind(name);
  // A route with an empty builder counts as not found, though contains() still reports its name.
  if (it == _routes.constEnd() || !it->build) {
    return std::nullopt;
  }
  return *it;
}

QStringList RouteTable::names() const { return _order; }

}  // namespace zelk::view
