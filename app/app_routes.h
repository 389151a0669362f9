#pragma once

#include "foundation/view/route_table.h"

namespace zelk::app {

// The application's one table of named routes (the names are RouteNames'). A name outside
// it opens nothing.
class AppRoutes {
 public:
  [[nodiscard]] static view::RouteTable table();

  AppRoutes() = delete;
};

}  // namespace zelk::app
