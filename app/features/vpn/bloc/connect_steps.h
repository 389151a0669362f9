/*
 * Declares the connect sequence as an interface and its implementation against the backend. A
 * caller obtains a key, awaits createSession and, on Created, hands the session and data on to
 * buildForRealService. The abstract class lets the sequence run with another implementation, while
 * the concrete one holds the API client, the multihop repository and the settings it combines.
 */
#pragma once

#include "app/core/api/api_exception.h"
#include "app/core/api/mixins/session_api_mixin.h"
#include "app/core/config/app_config.h"
#include "app/features/multihop/multihop_repository.h"
#include "app/features/servers/server.h"
#include "app/features/vpn/models/session.h"
#include "app/features/vpn/models/vpn_config.h"
#include "app/features/vpn/settings/anti_blocking_settings_service.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace zelk::vpn {

// The two steps of a connect that turn a chosen server into a tunnel configuration: the
// backend session and the configuration built from it.
class ConnectSteps {
 public:
  // Carries the answer twice: the mapped session for the typed fields, and the raw data object
  // because buildForRealService searches it for a ready-made configuration link.
  struct Created {
    Session session;
    Json data;
  };
  struct ApiFailure {
    std::shared_ptr<const api::ApiException> exception;
    // BackendConnectSteps leaves this empty.
    QString stackTrace;
  };
  // message is a fixed phrase for the stage that failed, and error holds the detail, which is the
  // exception text when one was caught.
  struct CreationFailure {
    QString message;
    QString error;
    QString stackTrace;
  };
  // Already translated.
  struct MultihopFailure {
    QString message;
  };
  using SessionResult = std::variant<Created, ApiFailure, CreationFailure, MultihopFailure>;

  struct ConfigResult {
    VpnConfig config;
    QString assignedIp;
    // The relay address and port repeat what is in config.vlessReality, so a caller need not read
    // them back out of the JSON. The address is absent when the session names none.
    std::optional<QString> relayIp;
    std::int64_t relayPort = 0;
  };

  virtual ~ConnectSteps() = default;
  // A fresh peer key for the request.
  [[nodiscard]] virtual QString publicKey() = 0;
  // Never throws: every failure is a result.
  [[nodiscard]] virtual QCoro::Task<SessionResult> createSession(QString code, QString peerPublicKey,
                                                                 servers::Server server, bool useTor) = 0;
  // Synchronous, and without a failure result of its own, unlike createSession. The session and
  // data should come from the same Created value, since the two are merged into one configuration.
  [[nodiscard]] virtual ConfigResult buildForRealService(QString accessCode, Json data, servers::Server server,
                                                         Session session, bool useTor) = 0;
};

// Against the backend client, with the anti-blocking setting and the multihop selection.
class BackendConnectSteps final : public ConnectSteps {
 public:
  using AntiBlockingLookup = std::function<std::shared_ptr<AntiBlockingSettingsService>()>;

  BackendConnectSteps(std::shared_ptr<api::SessionApiMixin> api,
                      std::shared_ptr<multihop::MultihopRepository> multihop, app::AppConfig config,
                      AntiBlockingLookup antiBlocking);

  [[nodiscard]] QString publicKey() override;
  [[nodiscard]] QCoro::Task<SessionResult> createSession(QString code, QString peerPublicKey, servers::Server server,
                                                         bool useTor) override;
  [[nodiscard]] ConfigResult buildForRealService(QString accessCode, Json data, servers::Server server,
                                                 Session session, bool useTor) override;

  // Sent to the backend as the platform entry of the client information.
  static inline const QString kPlatform = QStringLiteral("windows");

 private:
  [[nodiscard]] QCoro::Task<bool> _antiBlockingActive();

  std::shared_ptr<api::SessionApiMixin> _api;
  std::shared_ptr<multihop::MultihopRepository> _multihop;
  app::AppConfig _config;
  // May be empty, in which case anti-blocking counts as off.
  AntiBlockingLookup _antiBlockingLookup;
  // Null until a lookup first succeeds; later requests reuse the object but ask it for the setting
  // anew.
  std::shared_ptr<AntiBlockingSettingsService> _antiBlocking;
};

}  // namespace zelk::vpn
