#pragma once

#include "app/core/api/http_types.h"
#include "foundation/failure/failure_text.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace zelk::api {

// The backend client's one error model: every failed exchange ends as a member of
// this family, with the HTTP status and the backend's error code where known.
class ApiException : public failure::DescribedFailure {
 public:
  explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt,
                        std::optional<QString> code = std::nullopt, std::optional<Json> errors = std::nullopt,
                        std::optional<HttpFailure> data = std::nullopt);

  QString message;
  std::optional<int> statusCode;
  std::optional<QString> code;
  // Field validation errors (422) or {"retry_after": ...} of a refused session.
  std::optional<Json> errors;
  // The HTTP client's failure behind it, when there was one.
  std::optional<HttpFailure> data;

  // "ApiException: <message> (code: <status or null>)"; the label says code, the value is the status.
  [[nodiscard]] QString toString() const override;
  [[nodiscard]] const char* what() const noexcept override { return _what.c_str(); }
  [[nodiscard]] virtual QString className() const { return QStringLiteral("ApiException"); }
  // Throws a copy with this object's own type.
  [[noreturn]] virtual void raise() const { throw *this; }

 private:
  std::string _what;
};

#define ZELK_API_EXCEPTION(Name)                                                       \
  class Name : public ApiException {                                                   \
   public:                                                                             \
    using ApiException::ApiException;                                                  \
    [[nodiscard]] QString className() const override { return QStringLiteral(#Name); } \
    [[noreturn]] void raise() const override { throw *this; }                          \
  };

ZELK_API_EXCEPTION(NetworkException)
ZELK_API_EXCEPTION(TimeoutException)
ZELK_API_EXCEPTION(ServerException)
ZELK_API_EXCEPTION(UnauthorizedException)
ZELK_API_EXCEPTION(ForbiddenException)
ZELK_API_EXCEPTION(NotFoundException)
ZELK_API_EXCEPTION(ValidationException)
ZELK_API_EXCEPTION(RateLimitException)
ZELK_API_EXCEPTION(MaintenanceException)
ZELK_API_EXCEPTION(NoConnectionException)

#undef ZELK_API_EXCEPTION

// The text of a failure for logs (see failure::textOf).
using failure::textOf;
[[nodiscard]] inline QString describeError(const std::exception& error) { return failure::textOf(error); }
[[nodiscard]] inline QString describeError(const std::exception_ptr& error) { return failure::textOf(error); }

}  // namespace zelk::api
