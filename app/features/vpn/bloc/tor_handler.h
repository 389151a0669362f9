#pragma once

#include "app/features/vpn/models/vpn_event.h"
#include "app/features/vpn/models/vpn_state.h"
#include "foundation/async/subscription.h"
#include "foundation/time/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::vpn {

struct TorExitInfo {
  QString ip;
  QString country;
  QString countryCode;
  QString city;
  QDateTime timestamp;
  bool operator==(const TorExitInfo&) const = default;
};

// What the engine needs of the Tor exit-address service.
class TorExitIpSource {
 public:
  virtual ~TorExitIpSource() = default;
  virtual void clearLastInfo() = 0;
  [[nodiscard]] virtual async::Subscription listenIp(std::function<void(const TorExitInfo&)> listener) = 0;
  virtual void startPeriodicChecks() = 0;
  virtual void stopPeriodicChecks() = 0;
  [[nodiscard]] virtual QCoro::Task<std::optional<TorExitInfo>> checkExitIp() = 0;
  virtual void dispose() = 0;
};

// A source that never finds an exit address; every sender here connects without Tor.
class NoTorExitIpSource final : public TorExitIpSource {
 public:
  void clearLastInfo() override {}
  [[nodiscard]] async::Subscription listenIp(std::function<void(const TorExitInfo&)>) override { return {}; }
  void startPeriodicChecks() override {}
  void stopPeriodicChecks() override {}
  [[nodiscard]] QCoro::Task<std::optional<TorExitInfo>> checkExitIp() override { co_return std::nullopt; }
  void dispose() override {}
};

enum class TorCheckStatus { success, failed, stale, notConnected, torNotEnabled };

struct TorCheckResult {
  TorCheckStatus status = TorCheckStatus::failed;
  std::optional<TorExitInfo> info;
  std::optional<QString> error;
};

// Keeps the Tor exit address of a Tor connection in the connected state.
class TorHandler {
 public:
  static constexpr time::Duration kFirstCheckDelay{3000};

  TorHandler(std::shared_ptr<TorExitIpSource> service, std::function<VpnState()> currentState,
             std::function<void(VpnEvent)> addEvent, time::Clock& clock = time::Clock::global());

  void handleTorEnabledConnection(bool useTor);
  void startTracking();
  void stopTracking();
  [[nodiscard]] QCoro::Task<TorCheckResult> checkExitIp();

  [[nodiscard]] bool isTracking() const { return static_cast<bool>(_ipSubscription) || _pendingCheck.isActive(); }

 private:
  std::shared_ptr<TorExitIpSource> _service;
  std::function<VpnState()> _currentState;
  std::function<void(VpnEvent)> _addEvent;
  time::Clock& _clock;
  std::optional<async::Subscription> _ipSubscription;
  time::TimerHandle _pendingCheck;
};

}  // namespace zelk::vpn
