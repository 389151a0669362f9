#pragma once

#include "foundation/async/broadcast.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

namespace zelk::app {

// The connection's step-by-step log: the last 200 time-stamped lines, in memory only.
class DebugLogService {
 public:
  static constexpr int kMaxLines = 200;
  using TimeSource = std::function<QDateTime()>;

  explicit DebugLogService(TimeSource now = &QDateTime::currentDateTime);

  [[nodiscard]] static DebugLogService& instance();

  // Appends "[HH:mm:ss] text" and publishes a copy of all lines held.
  void log(const QString& text);

  [[nodiscard]] const QStringList& lines() const { return _lines; }
  [[nodiscard]] async::Broadcast<QStringList>& changes() { return _changes; }

 private:
  TimeSource _now;
  QStringList _lines;
  async::Broadcast<QStringList> _changes;
};

}  // namespace zelk::app
