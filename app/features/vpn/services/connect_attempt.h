#pragma once

#include "foundation/time/clock.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace zelk::vpn {

// One connect's cancel flag. A disconnect, a reconnect, a newer connect or the service's end
// cancels it; its pauses then end at once.
class ConnectAttempt : public QObject {
  Q_OBJECT

 public:
  [[nodiscard]] bool isCancelled() const { return _cancelled; }
  void cancel();

  // Waits `delay` on `clock`, or less when the attempt is cancelled meanwhile.
  [[nodiscard]] static QCoro::Task<> pause(std::shared_ptr<ConnectAttempt> attempt, time::Duration delay,
                                           time::Clock& clock);

 Q_SIGNALS:
  void woken();

 private:
  bool _cancelled = false;
};

}  // namespace zelk::vpn
