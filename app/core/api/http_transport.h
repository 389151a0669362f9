#pragma once

#include "app/core/api/http_types.h"

#include <QCoroTask>

namespace zelk::api {

struct TransportReply {
  int statusCode = 0;
  HttpHeaders headers;
  QByteArray body;
};

// Carries one request over the wire. Every reply with a status is a TransportReply,
// whatever the status; anything else throws HttpFailure.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  [[nodiscard]] virtual QCoro::Task<TransportReply> perform(HttpRequest request, Duration connectTimeout,
                                                            std::optional<Duration> sendTimeout,
                                                            Duration receiveTimeout) = 0;
};

}  // namespace zelk::api
