#pragma once

#include "app/core/api/http_types.h"

#include <QCoroTask>

#include <variant>

namespace zelk::api {

// What a handler of the chain does with what it was given.
struct PassRequest {
  HttpRequest request;
};
struct PassResponse {
  HttpResponse response;
};
struct PassFailure {
  HttpFailure failure;
};
// Settles a failure with a response, which becomes the request's result.
struct Settle {
  HttpResponse response;
};
// Ends the request with this failure; no later handler (and no error handler) runs.
struct Reject {
  HttpFailure failure;
};

using RequestStep = std::variant<PassRequest, Reject>;
using ResponseStep = std::variant<PassResponse, Reject>;
using ErrorStep = std::variant<PassFailure, Settle, Reject>;

// One member of a client's chain. Request handlers run in chain order before the
// send; response handlers (or, on a failure, error handlers) in the same order after.
// Interceptors live as long as their client, which outlives every request it sends.
class Interceptor {
 public:
  virtual ~Interceptor() = default;

  [[nodiscard]] virtual QCoro::Task<RequestStep> onRequest(HttpRequest request) {
    co_return PassRequest{std::move(request)};
  }
  [[nodiscard]] virtual QCoro::Task<ResponseStep> onResponse(HttpResponse response) {
    co_return PassResponse{std::move(response)};
  }
  [[nodiscard]] virtual QCoro::Task<ErrorStep> onError(HttpFailure failure) {
    co_return PassFailure{std::move(failure)};
  }
};

}  // namespace zelk::api
