/*
 * Keeps the times of passed requests in a queue, oldest first, and lets a new one through while
 * fewer than the maximum remain in the window. A full queue makes the request pause until the
 * oldest stamp reaches the window's age. Stamps are dropped before the check and also by a
 * periodic timer, so the queue shrinks while no requests come. On the error path, a 429 answer
 * becomes a rate limit exception.
 */
#include "app/core/api/interceptors/rate_limit_interceptor.h"

#include "app/core/api/api_exception.h"

namespace zelk::api {

RateLimitInterceptor::RateLimitInterceptor(time::Clock& clock, int maxRequests, Duration window)
    : _clock(clock), _maxRequests(maxRequests), _window(window) {
  _startCleanupTimer();
}

void RateLimitInterceptor::_startCleanupTimer() {
  _cleanupTimer = _clock.periodic(kCleanupInterval, [this] { _cleanupOldTimestamps(); });
}

void RateLimitInterceptor::_cleanupOldTimestamps() {
  const auto cutoff = _clock.now().addMSecs(-_window.count());
  while (!_timestamps.empty() && _timestamps.front() < cutoff) {
    _timestamps.pop_front();
  }
}

QCoro::Task<RequestStep> RateLimitInterceptor::onRequest(HttpRequest request) {
  _cleanupOldTimestamps();
  if (int(_timestamps.size()) >= _maxRequests) {
    // With a 60 s window, an oldest stamp 45 s old gives 60000 - 45000 = 15000 ms of pause.
    const auto pauseMs = _clock.now().msecsTo(_timestamps.front().addMSecs(_window.count()));
    if (pauseMs < 0) {
      _timestamps.pop_front();
    } else {
      if (!co_await _pauses.pause(_clock, Duration(pauseMs))) {
        // The client is going away: nothing of ours is touched from here.
        co_return Reject{HttpFailure(FailureKind::cancelled, request, QStringLiteral("Request cancelled"))};
      }
      _cleanupOldTimestamps();
    }
  }
  // Stamped after any wait, so the window counts from when the request moves on.
  _timestamps.push_back(_clock.now());
  co_return PassRequest{std::move(request)};
}

QCoro::Task<ErrorStep> RateLimitInterceptor::onError(HttpFailure failure) {
  if (failure.response && failure.response->statusCode == 429) {
    HttpFailure limited(failure.kind, failure.request, failure.message);
    limited.response = failure.response;
    limited.socketError = failure.socketError;
    limited.requestSent = failure.requestSent;
    limited.error = std::make_exception_ptr(
        RateLimitException(QStringLiteral("Rate limit exceeded"), 429, QStringLiteral("rate_limit_exceeded")));
    co_return Reject{std::move(limited)};
  }
  co_return PassFailure{std::move(failure)};
}

}  // namespace zelk::api
