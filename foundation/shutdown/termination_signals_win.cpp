#include "foundation/shutdown/termination_signals.h"

#include "foundation/shutdown/termination_watch_win.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zelk::shutdown {

void installTerminationHandler(std::function<void()> onTerminate) {
  auto callback = std::make_shared<std::function<void()>>(std::move(onTerminate));
  // Requests come on the system's threads; the clean exit runs on the event loop.
  win::watchTerminationRequests([callback] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback] { (*callback)(); }, Qt::QueuedConnection);
  });
}

}  // namespace zelk::shutdown
