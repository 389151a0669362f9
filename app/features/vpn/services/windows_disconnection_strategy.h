#pragma once

#include "app/features/vpn/services/vpn_service_port.h"
#include "foundation/time/clock.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace zelk::vpn {

enum class DisconnectionPhase { vpnDisconnect, waitForConfirmation, complete };

// "DisconnectionPhase.<name>".
[[nodiscard]] QString toString(DisconnectionPhase phase);

struct DisconnectionMetrics {
  time::Duration duration{0};
  bool timedOut = false;
  DisconnectionPhase phase = DisconnectionPhase::vpnDisconnect;

  // "DisconnectionMetrics(duration: <ms>ms, timedOut: <bool>, phase: <phase>)".
  [[nodiscard]] QString toString() const;

  bool operator==(const DisconnectionMetrics&) const = default;
};

struct DisconnectionResult {
  std::optional<QString> sessionId;
  // The session id is present and not empty.
  bool hadSession = false;
  DisconnectionMetrics metrics;

  bool operator==(const DisconnectionResult&) const = default;
};

// How a user disconnect and a server switch take the tunnel down.
class DisconnectionStrategy {
 public:
  virtual ~DisconnectionStrategy() = default;
  // Never fails: failures are logged and show in the phase reached. The service stops the
  // tunnel for `run`, so its reports of this stop carry `run`'s id.
  [[nodiscard]] virtual QCoro::Task<DisconnectionResult> disconnect(
      bool killSwitchEnabled, std::optional<QString> sessionId, std::shared_ptr<VpnServicePort> service,
      async::CancelToken run = async::CancelToken()) const = 0;
};

// Stops the tunnel through the port, waits for its disconnected state, then turns the kill
// switch on when the setting asks for it.
class WindowsDisconnectionStrategy final : public DisconnectionStrategy {
 public:
  static constexpr time::Duration kConfirmationTimeout{2000};

  explicit WindowsDisconnectionStrategy(time::Clock& clock = time::Clock::global()) : _clock(clock) {}

  [[nodiscard]] QCoro::Task<DisconnectionResult> disconnect(
      bool killSwitchEnabled, std::optional<QString> sessionId, std::shared_ptr<VpnServicePort> service,
      async::CancelToken run = async::CancelToken()) const override;

 private:
  time::Clock& _clock;
};

}  // namespace zelk::vpn
