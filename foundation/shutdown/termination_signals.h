#pragma once

#include <functional>

namespace zelk::shutdown {

// Runs onTerminate on the UI thread's event loop when the process is asked to stop
// (SIGTERM or SIGINT; a console close or Ctrl+C on Windows). Install once, after the
// application object exists.
void installTerminationHandler(std::function<void()> onTerminate);

}  // namespace zelk::shutdown
