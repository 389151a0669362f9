#pragma once

#include "app/core/api/api_client.h"
#include "app/core/api/api_exception.h"
#include "app/features/multihop/multihop_repository.h"
#include "app/features/servers/server.h"
#include "app/features/vpn/handlers/anti_blocking_handler.h"
#include "app/features/vpn/models/session.h"
#include "app/features/vpn/models/session_mapper.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace zelk::vpn {

struct SessionCreationSuccess {
  Session session;
  // The answer's "data" object, for the raw-link keys.
  Json data;
};

// The backend refused or could not be reached.
struct SessionCreationApiError {
  // Status, backend code and "retry_after" details; `exception` keeps its exact type.
  api::ApiException error;
  std::exception_ptr exception;
  QString stackTrace;
};

struct SessionCreationError {
  std::exception_ptr error;
  QString stackTrace;
  QString message;
};

// A multihop selection that cannot be used; the message is already translated.
struct SessionCreationMultihopError {
  QString message;
};

using SessionCreationResult =
    std::variant<SessionCreationSuccess, SessionCreationApiError, SessionCreationError, SessionCreationMultihopError>;

// Asks the backend for a session for a chosen server, with the anti-blocking and multihop
// options decided here.
class SessionCreationHandler {
 public:
  // The fixed words of "client_info".
  static inline const QString kClientType = QStringLiteral("mobile");
  static inline const QString kPlatform = QStringLiteral("windows");
  static inline const QString kProtocolVersion = QStringLiteral("v1");

  SessionCreationHandler(std::shared_ptr<api::ApiClient> apiClient,
                         std::shared_ptr<multihop::MultihopRepository> multihopRepository,
                         std::shared_ptr<AntiBlockingHandler> antiBlockingHandler, SessionMapper mapper = {});

  // Never throws: every failure is a result.
  [[nodiscard]] QCoro::Task<SessionCreationResult> createSession(QString code, QString peerPublicKey,
                                                                 servers::Server server, bool useTor);

 private:
  struct MultihopResult {
    QString exitId;
    std::optional<Json> hopConfig;
    std::optional<QString> error;
  };

  [[nodiscard]] MultihopResult _prepareMultihop(const servers::Server& server) const;

  std::shared_ptr<api::ApiClient> _apiClient;
  std::shared_ptr<multihop::MultihopRepository> _multihopRepository;
  std::shared_ptr<AntiBlockingHandler> _antiBlockingHandler;
  SessionMapper _mapper;
};

}  // namespace zelk::vpn
