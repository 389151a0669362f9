#pragma once

#include "app/core/api/http_transport.h"
#include "app/core/api/interceptor.h"

#include <memory>
#include <vector>

namespace zelk::api {

// A request client: base options, a transport and a chain of interceptors. A request still
// running when the client goes away fails as cancelled once it resumes, touching nothing of
// the client.
class HttpClient {
 public:
  HttpClient(BaseOptions options, std::shared_ptr<HttpTransport> transport);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void addInterceptor(std::unique_ptr<Interceptor> interceptor);

  // Sends through the chain. A reply with a status below 500 is a response, whatever
  // the status; anything else throws HttpFailure (kind bad response for 5xx).
  [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request);

  [[nodiscard]] const BaseOptions& options() const { return _options; }
  // A body that is not JSON is kept as text; JSON nested too deeply throws HttpFailure (badResponse).
  [[nodiscard]] static HttpResponse decodeReply(const TransportReply& reply, const HttpRequest& request);

 private:
  [[nodiscard]] QCoro::Task<HttpResponse> _runErrorHandlers(HttpFailure failure);

  // Expires first when the client goes away, before the interceptors (whose pauses then end).
  std::shared_ptr<const bool> _life = std::make_shared<const bool>(true);
  BaseOptions _options;
  std::shared_ptr<HttpTransport> _transport;
  std::vector<std::unique_ptr<Interceptor>> _interceptors;
};

}  // namespace zelk::api
