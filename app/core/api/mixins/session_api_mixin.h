#pragma once

#include "app/core/api/api_client_core.h"

namespace zelk::api {

struct CreateSessionRequest {
  QString code;
  QString peerPublicKey;
  QString exitId;
  QString serverId;
  Json clientInfo = Json::object();
  bool useTor = false;
  std::optional<Json> hopConfig;
  std::optional<bool> antiBlocking;

  bool operator==(const CreateSessionRequest&) const = default;
};

// VPN session create and terminate.
class SessionApiMixin {
 public:
  explicit SessionApiMixin(ApiClientCore& core) : _core(core) {}

  // POST /sessions/create; the answer object, always with "data". A refusal throws an
  // ApiException with the backend's code ("SERVER_AT_CAPACITY", "RATE_LIMITED", ...).
  [[nodiscard]] QCoro::Task<Json> createSession(CreateSessionRequest request);
  // POST /sessions/{id}/terminate {"reason"}; 200, 204 and 404 are success.
  [[nodiscard]] QCoro::Task<> terminateSession(QString sessionId, QString reason);

  static constexpr Duration kTerminateTimeout = std::chrono::seconds(5);
  static constexpr Duration kTerminateRetryDelay = std::chrono::seconds(2);
  // A "Retry-After" beyond this is not waited out in full.
  static constexpr Duration kMaxRetryAfter = std::chrono::seconds(60);

 private:
  ApiClientCore& _core;
};

}  // namespace zelk::api
