#pragma once

#include "app/core/api/interceptor.h"
#include "app/core/api/pause_set.h"

#include <QDateTime>

#include <deque>

namespace zelk::api {

// Keeps the client at no more than `maxRequests` in any `window` by making the excess wait. A
// wait still running when the interceptor (so its client) goes away ends at once, as cancelled.
class RateLimitInterceptor final : public Interceptor {
 public:
  explicit RateLimitInterceptor(time::Clock& clock = time::Clock::global(), int maxRequests = 60,
                                Duration window = std::chrono::seconds(60));

  [[nodiscard]] QCoro::Task<RequestStep> onRequest(HttpRequest request) override;
  [[nodiscard]] QCoro::Task<ErrorStep> onError(HttpFailure failure) override;

  [[nodiscard]] std::size_t stampCount() const { return _timestamps.size(); }

 private:
  void _startCleanupTimer();
  void _cleanupOldTimestamps();

  static constexpr Duration kCleanupInterval = std::chrono::seconds(30);

  time::Clock& _clock;
  int _maxRequests;
  Duration _window;
  std::deque<QDateTime> _timestamps;
  time::TimerHandle _cleanupTimer;
  PauseSet _pauses;
};

}  // namespace zelk::api
