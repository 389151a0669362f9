#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/tor/tor_exit_ip_service.h"
#include "app/features/vpn/models/vpn_event.h"
#include "app/features/vpn/models/vpn_state.h"
#include "foundation/async/subscription.h"
#include "foundation/time/clock.h"

namespace zelk::vpn {

enum class TorCheckStatus { success, failed, stale, notConnected, torNotEnabled };

struct TorCheckResult {
  TorCheckStatus status = TorCheckStatus::failed;
  std::optional<tor::TorExitIpInfo> info;
  std::optional<QString> error;
};

// Keeps the Tor exit address of a Tor connection in the connected state.
[[nodiscard]] TorExitIpUpdated toUpdate(const tor::TorExitIpInfo& info);

class TorHandler {
 public:
  static constexpr time::Duration kFirstCheckDelay{3000};

  TorHandler(std::shared_ptr<tor::TorExitIpService> service, std::function<VpnState()> currentState,
             std::function<void(VpnEvent)> addEvent, time::Clock& clock = time::Clock::global());

  void handleTorEnabledConnection(bool useTor);
  void startTracking();
  void stopTracking();
  [[nodiscard]] QCoro::Task<TorCheckResult> checkExitIp();

  // What a finished check adds to the holder, if anything.
  [[nodiscard]] static std::optional<VpnEvent> followUp(const TorCheckResult& result);
  // Copies of a connected state with new exit values or check flag; none in another state.
  [[nodiscard]] static std::optional<VpnConnected> withExitInfo(const VpnState& state, const TorExitIpUpdated& event);
  [[nodiscard]] static std::optional<VpnConnected> withCheckInProgress(const VpnState& state, bool inProgress);

  [[nodiscard]] bool isTracking() const { return static_cast<bool>(_ipSubscription) || _pendingCheck.isActive(); }

 private:
  std::shared_ptr<tor::TorExitIpService> _service;
  std::function<VpnState()> _currentState;
  std::function<void(VpnEvent)> _addEvent;
  time::Clock& _clock;
  std::optional<async::Subscription> _ipSubscription;
  time::TimerHandle _pendingCheck;
};

}  // namespace zelk::vpn
