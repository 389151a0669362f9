/*
 * Sends API requests and turns what goes wrong into exceptions of the ApiException family. A reply
 * with a status above 399, or with none, goes to handleError, which reads the message and code
 * from the JSON body. A failure of the HTTP client goes to handleRequestError, which hands over to
 * handleError when the failure carries a reply. The two coroutines, handleRequest and
 * sendAndUnwrap, choose between these mappers, keep the result in a local and raise it once their
 * try block is over.
 */
#include "app/core/api/api_client_core.h"

#include "app/core/services/logger.h"

#include <stdexcept>

namespace zelk::api {

namespace {

const QString kUnknownError = QStringLiteral("Unknown error occurred");

// A field sent as null is as good as missing: the next candidate field gets its turn.
bool present(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && !it->is_null();
}

QString messageOf(const Json& body) {
  // "message" wins over "error", and only null or absence moves on to the second: {"message":
  // null, "error": "Bad"} gives "Bad", while a blank "message" gives kUnknownError even if "error"
  // has text.
  const char* key = present(body, "message") ? "message" : present(body, "error") ? "error" : nullptr;
  if (!key) {
    return kUnknownError;
  }
  const auto& value = body[key];
  if (value.is_string()) {
    const auto text = QString::fromStdString(value.get<std::string>());
    return text.trimmed().isEmpty() ? kUnknownError : text;
  }
  // Structured details are kept as JSON text; numbers and booleans fall through to kUnknownError.
  if (value.is_object() || value.is_array()) {
    return QString::fromStdString(value.dump());
  }
  return kUnknownError;
}

std::optional<QString> codeOf(const Json& body) {
  const char* key = present(body, "error_code") ? "error_code" : present(body, "code") ? "code" : nullptr;
  if (!key) {
    return std::nullopt;
  }
  const auto& value = body[key];
  // A string is taken without its JSON quotes, and other types are dumped, so a numeric code 17
  // becomes "17".
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

}  // namespace

HttpRequest makeRequest(QString method, QString path, std::optional<Json> body) {
  HttpRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.body = std::move(body);
  return request;
}

ApiClientCore::ApiClientCore(BaseOptions options, std::shared_ptr<HttpTransport> transport, time::Clock& clock)
    : _clock(clock),
      _httpClient(std::make_unique<HttpClient>(options, transport)),
      _refreshHttpClient(std::make_unique<HttpClient>(options, transport)) {}

std::shared_ptr<ApiException> ApiClientCore::handleError(const HttpResponse& response) {
  // A missing status becomes 0, which matches no case and so ends as a ServerException with status
  // 0.
  const int status = response.statusCode.value_or(0);
  QString message = kUnknownError;
  std::optional<QString> code;
  const bool isObject = response.body.is_object();
  if (isObject) {
    message = messageOf(response.body);
    code = codeOf(response.body);
  }
  const auto validation = QStringLiteral("validation_error");
  switch (status) {
    case 400:
      // Callers see a 400 as 422 with the same code as a real 422, so both can be handled as one
      // validation failure; only the 422 case passes on field errors.
      return std::make_shared<ValidationException>(message, 422, validation);
    case 401:
      return std::make_shared<UnauthorizedException>(message, 401, QStringLiteral("unauthorized"));
    case 403:
      return std::make_shared<ForbiddenException>(message, 403, QStringLiteral("forbidden"));
    case 404:
      return std::make_shared<NotFoundException>(message, 404, QStringLiteral("not_found"));
    case 422: {
      std::optional<Json> errors;
      // An "errors" value that is not an object, such as a list, is dropped and the exception
      // carries none.
      if (isObject && response.body.contains("errors") && response.body["errors"].is_object()) {
        errors = response.body["errors"];
      }
      return std::make_shared<ValidationException>(message, 422, validation, errors);
    }
    case 429:
      return std::make_shared<RateLimitException>(message, 429, QStringLiteral("rate_limit_exceeded"));
    case 503:
      return std::make_shared<MaintenanceException>(message, 503, QStringLiteral("maintenance"));
    default:
      // Only here does the code from the body reach the exception; the cases above use fixed
      // codes. A 500 with {"error_code": 17} gives status 500 and code "17".
      return std::make_shared<ServerException>(message, status, code);
  }
}

std::shared_ptr<ApiException> ApiClientCore::handleRequestError(const HttpFailure& failure) {
  switch (failure.kind) {
    case FailureKind::connectionTimeout:
    case FailureKind::sendTimeout:
    case FailureKind::receiveTimeout:
      return std::make_shared<TimeoutException>(QStringLiteral("Request timeout"), std::nullopt,
                                                QStringLiteral("timeout"), std::nullopt, failure);
    case FailureKind::badResponse:
      if (failure.response) {
        // The reply says more than the failure does, so its status picks the exception type, and
        // the failure itself is not attached.
        return handleError(*failure.response);
      }
      return std::make_shared<ServerException>(QStringLiteral("Bad response from server"), std::nullopt, std::nullopt,
                                               std::nullopt, failure);
    case FailureKind::cancelled:
      return std::make_shared<ApiException>(QStringLiteral("Request cancelled"), std::nullopt, std::nullopt,
                                            std::nullopt, failure);
    case FailureKind::connectionError:
      return std::make_shared<NetworkException>(QStringLiteral("Network connection error"), std::nullopt, std::nullopt,
                                                std::nullopt, failure);
    case FailureKind::badCertificate:
    case FailureKind::unknown:
      break;
  }
  return std::make_shared<ApiException>(failure.message.isEmpty() ? QStringLiteral("Unknown error") : failure.message,
                                        std::nullopt, std::nullopt, std::nullopt, failure);
}

Json ApiClientCore::handleResponse(const HttpResponse& response) {
  if (!response.statusCode || *response.statusCode > 399) {
    handleError(response)->raise();
  }
  if (!response.body.is_object()) {
    throw ApiException(QStringLiteral("Expected a JSON object in the answer"));
  }
  return response.body;
}

QCoro::Task<Json> ApiClientCore::handleRequest(std::function<QCoro::Task<HttpResponse>()> run) {
  // Errors are stored here rather than raised inside the try, where the handlers below would catch
  // them again.
  std::shared_ptr<ApiException> error;
  try {
    const auto response = co_await run();
    if (!response.statusCode || *response.statusCode > 399) {
      error = handleError(response);
    } else if (!response.body.is_object()) {
      error = std::make_shared<ApiException>(QStringLiteral("Expected a JSON object in the answer"));
    } else {
      co_return response.body;
    }
  } catch (const HttpFailure& failure) {
    error = handleRequestError(failure);
  } catch (const ApiException& e) {
    // An ApiException from run() goes on as it is; the next handler would reduce it to its text.
    e.raise();
  } catch (const std::exception& e) {
    error = std::make_shared<ApiException>(QString::fromUtf8(e.what()));
  }
  error->raise();
}

QCoro::Task<Json> ApiClientCore::sendAndUnwrap(HttpRequest request, std::function<Json(const Json&)> unwrap,
                                               QString logText) {
  std::shared_ptr<ApiException> error;
  try {
    const auto response = co_await _httpClient->send(std::move(request));
    if (!response.statusCode || *response.statusCode > 399) {
      error = handleError(response);
    } else {
      // The body is passed on without a check that it is an object, so unwrap must cope with any
      // JSON. What it throws lands in the handlers below.
      co_return unwrap(response.body);
    }
  } catch (const HttpFailure& failure) {
    error = handleRequestError(failure);
  } catch (const ApiException& e) {
    e.raise();
  } catch (const std::exception& e) {
    // Only errors that reach this handler are logged; mapped statuses and client failures are not.
    if (!logText.isEmpty()) {
      app::Logger::error(logText + QString::fromUtf8(e.what()));
    }
    error = std::make_shared<ApiException>(QString::fromUtf8(e.what()));
  }
  error->raise();
}

}  // namespace zelk::api
