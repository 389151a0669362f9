#pragma once

#include <functional>

namespace zelk::shutdown {

// Runs onTerminate on the UI thread's event loop when the process is asked to stop
// (SIGTERM, SIGINT or SIGHUP; on Windows a console control event, or a window close or the
// session's end sent to the process). Install once, after the application object exists.
void installTerminationHandler(std::function<void()> onTerminate);

}  // namespace zelk::shutdown
