#pragma once

#include "foundation/time/clock.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace zelk::api {

using Json = nlohmann::ordered_json;
using time::Duration;

// Header list that keeps its order and compares names without case.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<QPair<QString, QString>> entries) : _entries(entries) {}

  // Replaces every value of the name (in the place of the first), or appends.
  void set(const QString& name, const QString& value);
  void add(const QString& name, const QString& value) { _entries.append({name, value}); }
  void remove(const QString& name);
  [[nodiscard]] bool contains(const QString& name) const;
  [[nodiscard]] std::optional<QString> value(const QString& name) const;
  [[nodiscard]] QStringList values(const QString& name) const;
  [[nodiscard]] const QList<QPair<QString, QString>>& entries() const { return _entries; }
  [[nodiscard]] bool isEmpty() const { return _entries.isEmpty(); }

  bool operator==(const HttpHeaders&) const = default;

 private:
  QList<QPair<QString, QString>> _entries;
};

// A per-request extra travels with the request through the chain and its resends.
using ExtraValue = std::variant<bool, int, QString, Duration>;
using Extras = std::map<QString, ExtraValue>;

namespace extra {
inline const QString kDisableRetry = QStringLiteral("disableRetry");
inline const QString kMaxRetries = QStringLiteral("maxRetries");
inline const QString kRetryCount = QStringLiteral("retryCount");
inline const QString kRetryDelay = QStringLiteral("retryDelay");
inline const QString kIsRetry = QStringLiteral("isRetry");
// Set on requests that may create something on the backend (a session, a token, a
// trial slot): once such a request went out it is never sent again automatically.
inline const QString kNoResendAfterSent = QStringLiteral("noResendAfterSent");
}  // namespace extra

template <typename T>
[[nodiscard]] std::optional<T> extraAs(const Extras& extras, const QString& key) {
  const auto it = extras.find(key);
  if (it == extras.end()) {
    return std::nullopt;
  }
  if (const auto* value = std::get_if<T>(&it->second)) {
    return *value;
  }
  return std::nullopt;
}

struct HttpRequest {
  QString method = QStringLiteral("GET");
  // Relative to the base URL, as the operation gave it.
  QString path;
  QList<QPair<QString, QString>> query;
  HttpHeaders headers;
  std::optional<Json> body;
  Extras extras;
  std::optional<Duration> connectTimeout;
  std::optional<Duration> sendTimeout;
  std::optional<Duration> receiveTimeout;
  // Base URL, path and query; set by the client before the chain runs.
  QUrl uri;

  // The compact JSON text that goes on the wire; empty without a body.
  [[nodiscard]] QByteArray bodyBytes() const;

  bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
  std::optional<int> statusCode;
  // Decoded JSON; a body that is not JSON is kept as text; no body is null.
  Json body;
  HttpHeaders headers;
  HttpRequest request;

  bool operator==(const HttpResponse&) const = default;
};

enum class FailureKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,
  cancelled,
  connectionError,
  unknown,
};

[[nodiscard]] QString failureKindName(FailureKind kind);

// The path with one-time tokens masked, for log lines and diagnostic records.
[[nodiscard]] QString redactedPath(const QString& path);

// A failed exchange of the HTTP client. Its text never carries headers, bodies or the
// query, so it is safe to log.
class HttpFailure : public std::exception {
 public:
  HttpFailure(FailureKind kind, HttpRequest request, QString message = {});

  FailureKind kind;
  HttpRequest request;
  std::optional<HttpResponse> response;
  // The error that caused it (a NoConnectionException, RateLimitException, ...).
  std::exception_ptr error;
  QString message;
  // A socket-level failure (refused, reset, host not found, ...).
  bool socketError = false;
  // The request went out (in full) before the failure.
  bool requestSent = false;
  QString stackTrace;

  // "HttpFailure [<kind>]: <message>" for METHOD path.
  [[nodiscard]] QString toString() const;
  [[nodiscard]] const char* what() const noexcept override { return _what.c_str(); }

 private:
  std::string _what;
};

struct BaseOptions {
  QUrl baseUrl;
  Duration connectTimeout{30000};
  Duration receiveTimeout{30000};
  // Sending has no limit of its own unless a request asks for one.
  std::optional<Duration> sendTimeout;
  HttpHeaders headers;

  bool operator==(const BaseOptions&) const = default;
};

}  // namespace zelk::api
