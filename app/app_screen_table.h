#pragma once

namespace zelk::app {

// The real screens behind the code gate and the shell (AppScreens' builders), one line per
// screen.
class AppScreenTable {
 public:
  // Installs them; the root view does so before it builds the code gate.
  static void install();

  AppScreenTable() = delete;
};

}  // namespace zelk::app
