/*
 * Stamps each line with the time source, keeps the newest ones and publishes the whole list after
 * every append.
 */
#include "app/core/services/debug_log_service.h"

namespace zelk::app {

DebugLogService::DebugLogService(TimeSource now) : _now(std::move(now)) {}

DebugLogService& DebugLogService::instance() {
  static DebugLogService service;
  return service;
}

void DebugLogService::log(const QString& text) {
  const QString line = QStringLiteral("[%1] %2").arg(_now().time().toString(QStringLiteral("HH:mm:ss")), text);
  // Dropping the oldest line before appending keeps the size from passing kMaxLines.
  if (_lines.size() >= kMaxLines) {
    _lines.removeFirst();
  }
  _lines.append(line);
  if (!_changes.isClosed()) {
    _changes.add(_lines);
  }
}

}  // namespace zelk::app
