#include "app/core/api/interceptors/retry_interceptor.h"

#include <algorithm>
#include <coroutine>

namespace zelk::api {

// One pause before a resend. It is shared by the sleeping request and the interceptor, so
// either may end it: the timer, or the interceptor going away (cancelled).
struct RetryInterceptor::Pause {
  std::coroutine_handle<> waiting;
  time::TimerHandle timer;
  bool cancelled = false;

  void wake() {
    if (auto handle = std::exchange(waiting, {})) {
      handle.resume();
    }
  }

  // Holds nothing that needs destroying: the pause itself lives in the waiting frame.
  struct Awaiter {
    time::Clock* clock;
    Duration delay;
    std::weak_ptr<Pause> pause;

    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      auto held = pause.lock();
      held->waiting = handle;
      held->timer = clock->singleShot(delay, [weak = pause] {
        if (auto pause = weak.lock()) {
          pause->wake();
        }
      });
    }
    void await_resume() const noexcept {}
  };
};

RetryInterceptor::~RetryInterceptor() {
  // Woken requests touch nothing of ours: they see the pause cancelled and fail as such.
  const auto pauses = std::exchange(_pauses, {});
  for (const auto& pause : pauses) {
    pause->cancelled = true;
    pause->timer.cancel();
    pause->wake();
  }
}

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
  auto pause = std::make_shared<Pause>();
  _pauses.push_back(pause);
  Pause::Awaiter awaiter{&_clock, delay * (count + 1), pause};
  co_await awaiter;
  if (pause->cancelled) {
    HttpFailure cancelled(FailureKind::cancelled, failure.request, QStringLiteral("Request cancelled"));
    cancelled.requestSent = failure.requestSent;
    co_return PassFailure{std::move(cancelled)};
  }
  std::erase(_pauses, pause);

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
