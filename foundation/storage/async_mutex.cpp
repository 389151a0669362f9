#include "foundation/storage/async_mutex.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zelk::storage::detail {

void AsyncMutex::_release() {
  if (_waiters.empty()) {
    _held = false;
    return;
  }
  // Stays held: it passes straight to the next waiter.
  const std::coroutine_handle<> next = _waiters.front();
  _waiters.pop_front();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace zelk::storage::detail
