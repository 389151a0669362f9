#include "app/core/api/interceptors/retry_interceptor.h"

namespace zelk::api {

bool RetryInterceptor::shouldRetry(const HttpFailure& failure) {
  const auto status = failure.response ? failure.response->statusCode : std::nullopt;
  if (status && *status >= 400 && *status <= 499) {
    return false;
  }
  // A request that may create something on the backend is never sent twice once it
  // went out: the backend may have acted on it although the answer was lost.
  if (failure.requestSent && extraAs<bool>(failure.request.extras, extra::kNoResendAfterSent).value_or(false)) {
    return false;
  }
  switch (failure.kind) {
    case FailureKind::connectionTimeout:
    case FailureKind::sendTimeout:
    case FailureKind::receiveTimeout:
    case FailureKind::connectionError:
      return true;
    default:
      break;
  }
  if (status && *status >= 500) {
    return true;
  }
  return failure.socketError;
}

int RetryInterceptor::retryCount(const HttpRequest& request) {
  return extraAs<int>(request.extras, extra::kRetryCount).value_or(0);
}

QCoro::Task<ErrorStep> RetryInterceptor::onError(HttpFailure failure) {
  if (extraAs<bool>(failure.request.extras, extra::kDisableRetry).value_or(false) || !shouldRetry(failure)) {
    co_return PassFailure{std::move(failure)};
  }
  const int count = retryCount(failure.request);
  const int maximum = extraAs<int>(failure.request.extras, extra::kMaxRetries).value_or(_maxRetries);
  if (count >= maximum) {
    co_return PassFailure{std::move(failure)};
  }
  failure.request.extras[extra::kRetryCount] = count + 1;
  const auto delay = extraAs<Duration>(failure.request.extras, extra::kRetryDelay).value_or(_baseDelay);
  if (!co_await _pauses.pause(_clock, delay * (count + 1))) {
    // The client is going away: nothing of ours is touched from here.
    HttpFailure cancelled(FailureKind::cancelled, failure.request, QStringLiteral("Request cancelled"));
    cancelled.requestSent = failure.requestSent;
    co_return PassFailure{std::move(cancelled)};
  }

  try {
    auto response = co_await _client.send(failure.request);
    co_return Settle{std::move(response)};
  } catch (const HttpFailure& again) {
    co_return PassFailure{again};
  } catch (...) {
    co_return PassFailure{std::move(failure)};
  }
}

}  // namespace zelk::api
