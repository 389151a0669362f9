#pragma once

#include "app/startup_steps.h"

#include <QCoroTask>

namespace zelk::app {

// The application's start, in its fixed order. Each step is awaited before the next unless
// it is one that only starts its work. A failing step stops the ones after it: run() logs
// the failure and returns, leaving the window as far as it got.
//
// The tray takes its bridge subscription before it builds its first menu, so a sign-in
// announced meanwhile is not lost.
class StartupSequence {
 public:
  static QCoro::Task<> run(StartupSteps& steps);
  // The same without the catch, for callers that want the failure.
  static QCoro::Task<> runSteps(StartupSteps& steps);

  StartupSequence() = delete;
};

}  // namespace zelk::app
