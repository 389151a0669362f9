#include "app/features/vpn/services/connect_attempt.h"

#include <QCoroSignal>
#include <QMetaObject>

namespace zelk::vpn {

void ConnectAttempt::cancel() {
  if (_cancelled) {
    return;
  }
  _cancelled = true;
  // From the event loop, so a cancel from a destructor never resumes the connect inside it.
  QMetaObject::invokeMethod(
      this, [this] { Q_EMIT woken(); }, Qt::QueuedConnection);
}

QCoro::Task<> ConnectAttempt::pause(std::shared_ptr<ConnectAttempt> attempt, time::Duration delay, time::Clock& clock) {
  if (attempt->isCancelled()) {
    co_return;
  }
  auto* raw = attempt.get();
  const auto timer = clock.singleShot(delay, [raw] { Q_EMIT raw->woken(); });
  co_await qCoro(raw, &ConnectAttempt::woken);
}

}  // namespace zelk::vpn
