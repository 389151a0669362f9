#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/core/api/mixins/session_api_mixin.h"
#include "app/core/services/session_registry_service.h"
#include "foundation/time/clock.h"

namespace zelk::vpn {

// Why a backend session is ended.
enum class DisconnectionReason { userRequested, serverSwitch, error };

// The "reason" the backend receives.
[[nodiscard]] QString wireText(DisconnectionReason reason);
// "DisconnectionReason.<name>".
[[nodiscard]] QString toString(DisconnectionReason reason);

enum class SessionTerminationStatus { success, alreadyTerminated, willRetry, failed };

struct SessionTerminationResult {
  SessionTerminationStatus status = SessionTerminationStatus::success;
  // For failed.
  std::optional<QString> error;
  // For willRetry.
  std::optional<QString> sessionId;
  std::optional<QString> accessCode;
  std::optional<DisconnectionReason> reason;
  bool operator==(const SessionTerminationResult&) const = default;
};

// Ends backend sessions and says what a failure means. Never retries by itself.
class VpnSessionManager {
 public:
  static constexpr time::Duration kTerminateLimit{2000};

  explicit VpnSessionManager(std::shared_ptr<api::SessionApiMixin> api, time::Clock& clock = time::Clock::global(),
                             time::Duration limit = kTerminateLimit);

  // Allows the backend 2 s. 401, 403 and 404 count as already terminated; time-outs,
  // "timeout", 5xx and non-backend failures are willRetry while retries remain.
  [[nodiscard]] QCoro::Task<SessionTerminationResult> terminateSession(QString accessCode, DisconnectionReason reason,
                                                                       QString sessionId, int maxRetries = 1);

  // Ends a session that lost its connect, with the reason error and two retries. Entered in
  // the registry first when `enterFirst`; removed from it once it is ended, and otherwise left
  // there for the next clean-up. Never throws for the backend's answer.
  [[nodiscard]] QCoro::Task<> terminateAbandoned(std::shared_ptr<app::SessionRegistryService> registry,
                                                 QString accessCode, QString sessionId, bool enterFirst);

  // After the delay, one more user-requested termination straight through the backend
  // client, without the limit; its failure is swallowed. Runs on by itself.
  static QCoro::Task<> retryLater(std::shared_ptr<api::SessionApiMixin> api, time::Clock& clock, time::Duration delay,
                                  QString sessionId);

 private:
  std::shared_ptr<api::SessionApiMixin> _api;
  time::Clock& _clock;
  time::Duration _limit;
};

}  // namespace zelk::vpn
