#pragma once

#include "app/core/api/http_client.h"
#include "app/core/api/pause_set.h"

namespace zelk::api {

// Last in the chain: sends again, through the whole chain, a request that failed for a
// transient reason, pausing (count + 1) times the delay before each resend. A pause still
// running when the interceptor (so its client) goes away ends at once, the request failing
// as cancelled.
class RetryInterceptor final : public Interceptor {
 public:
  RetryInterceptor(HttpClient& client, time::Clock& clock = time::Clock::global(), int maxRetries = 3,
                   Duration baseDelay = std::chrono::seconds(1))
      : _client(client), _clock(clock), _maxRetries(maxRetries), _baseDelay(baseDelay) {}

  [[nodiscard]] QCoro::Task<ErrorStep> onError(HttpFailure failure) override;

  [[nodiscard]] static bool shouldRetry(const HttpFailure& failure);
  [[nodiscard]] static int retryCount(const HttpRequest& request);

 private:
  HttpClient& _client;
  time::Clock& _clock;
  int _maxRetries;
  Duration _baseDelay;
  PauseSet _pauses;
};

}  // namespace zelk::api
