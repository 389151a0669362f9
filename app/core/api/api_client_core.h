#pragma once

#include "app/core/api/api_exception.h"
#include "app/core/api/http_client.h"
#include "app/core/api/pause_set.h"

#include <functional>
#include <memory>

namespace zelk::api {

using JsonList = std::vector<Json>;

// The two request clients and the error model that every endpoint group shares.
class ApiClientCore {
 public:
  ApiClientCore(BaseOptions options, std::shared_ptr<HttpTransport> transport, time::Clock& clock);
  virtual ~ApiClientCore() = default;
  ApiClientCore(const ApiClientCore&) = delete;
  ApiClientCore& operator=(const ApiClientCore&) = delete;

  // Maps a reply with a status above 399 (or none) to its exception.
  [[nodiscard]] static std::shared_ptr<ApiException> handleError(const HttpResponse& response);
  // Maps a failure of the HTTP client to its exception.
  [[nodiscard]] static std::shared_ptr<ApiException> handleRequestError(const HttpFailure& failure);

  // Runs the request; throws handleError's exception for a missing status or one above
  // 399, and returns the body, which must be a JSON object. Client failures become
  // handleRequestError's exception; other errors an ApiException with their text.
  [[nodiscard]] static QCoro::Task<Json> handleRequest(std::function<QCoro::Task<HttpResponse>()> run);
  // The same checks over a response already received.
  [[nodiscard]] static Json handleResponse(const HttpResponse& response);

  [[nodiscard]] HttpClient& httpClient() { return *_httpClient; }
  [[nodiscard]] HttpClient& refreshHttpClient() { return *_refreshHttpClient; }
  [[nodiscard]] time::Clock& clock() { return _clock; }
  // Waits of the endpoint groups, on the client's clock: false when the client goes away
  // first, after which nothing of the client may be touched.
  [[nodiscard]] QCoro::Task<bool> pause(Duration delay) { return _pauses.pause(_clock, delay); }

  // The shared handling of most operations: send, map statuses above 399, unwrap, and
  // turn every other error into an ApiException (logged with `logText` when given).
  [[nodiscard]] QCoro::Task<Json> sendAndUnwrap(HttpRequest request, std::function<Json(const Json&)> unwrap,
                                                QString logText = {});

 private:
  time::Clock& _clock;
  std::unique_ptr<HttpClient> _httpClient;
  std::unique_ptr<HttpClient> _refreshHttpClient;
  // Last, so it goes first: a wait still running ends before the clients go.
  PauseSet _pauses;
};

[[nodiscard]] HttpRequest makeRequest(QString method, QString path, std::optional<Json> body = std::nullopt);

}  // namespace zelk::api
