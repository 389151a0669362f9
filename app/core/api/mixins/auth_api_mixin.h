#pragma once

#include "app/core/api/api_client_core.h"

namespace zelk::api {

// Code validation, token, trial, account sessions and QR sign-in confirmation.
class AuthApiMixin {
 public:
  explicit AuthApiMixin(ApiClientCore& core) : _core(core) {}

  // POST /codes/validate {"code", "nonce"}; the whole answer. A failed send is logged
  // and rethrown as the HTTP client's own failure.
  [[nodiscard]] QCoro::Task<Json> validateCode(QString code, std::optional<QString> nonce = std::nullopt);
  // POST /auth/token {"code", "device_id", "device_name", "platform": "windows"}; the whole answer.
  [[nodiscard]] QCoro::Task<Json> getAuthToken(QString code, QString deviceId, QString deviceName);
  // POST /auth/trial {"device_id"}; the answer's "data" object, else the answer.
  [[nodiscard]] QCoro::Task<Json> requestTrial(QString deviceId);
  [[nodiscard]] QCoro::Task<JsonList> getAccountSessions();
  [[nodiscard]] QCoro::Task<> revokeAccountSession(QString sessionId);
  [[nodiscard]] QCoro::Task<> qrAuthConfirm(QString token);

 private:
  ApiClientCore& _core;
};

}  // namespace zelk::api
