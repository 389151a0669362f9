#pragma once

#include "app/core/api/http_types.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

namespace zelk::shared {

using Json = nlohmann::ordered_json;

// One failure of the VPN engine, for diagnosis: what went wrong and when, the failed
// exchange (method, path and status only; headers and bodies are masked, so the record
// never holds a token, code or password), device facts and the connection context.
struct DebugErrorInfo {
  QString errorType;
  QString message;
  std::optional<QString> code;
  QDateTime timestamp;
  QString errorId;
  std::optional<QString> stackTrace;
  std::optional<QString> requestUrl;
  std::optional<QString> requestMethod;
  std::optional<Json> requestHeaders;
  std::optional<Json> requestBody;
  std::optional<int> responseStatusCode;
  std::optional<Json> responseHeaders;
  std::optional<Json> responseBody;
  std::optional<QString> osName;
  std::optional<QString> osVersion;
  std::optional<QString> deviceModel;
  std::optional<QString> deviceManufacturer;
  std::optional<QString> appVersion;
  std::optional<QString> appBuildNumber;
  std::optional<QString> vpnState;
  std::optional<QString> serverName;
  std::optional<QString> serverId;
  std::optional<QString> serverCountry;
  std::optional<QString> sessionId;
  std::optional<QString> assignedIp;
  std::optional<bool> torEnabled;
  std::optional<Json> additionalContext;
  std::optional<Json> tunnelLogs;
  std::optional<Json> appGroupSnapshot;
  std::optional<Json> vpnFailureReason;
  std::optional<Json> connectionAttempts;

  static inline const QString kRedacted = QStringLiteral("[redacted]");

  // `deviceMap` is DeviceInfoCollector::collect's map; `context` holds "state",
  // "serverName", "serverId", "serverCountry", "sessionId", "assignedIp" and "torEnabled".
  [[nodiscard]] static DebugErrorInfo fromException(const std::exception& error, std::optional<QString> stackTrace,
                                                    const Json& deviceMap, std::optional<QString> code,
                                                    const Json& context);
  [[nodiscard]] static DebugErrorInfo fromRequestError(const api::HttpFailure& failure, const Json& deviceMap,
                                                       std::optional<QString> code, const Json& context);

  // The 31 fields in order, under their own names; empty fields as null.
  [[nodiscard]] Json toJson() const;

  bool operator==(const DebugErrorInfo&) const = default;
};

}  // namespace zelk::shared
