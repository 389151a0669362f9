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
// whatever the status; anything else throws HttpFailure. Each phase is bounded by its
// time-out of silence and the whole exchange by totalLimit(); a body longer than
// kMaxBodyBytes is refused (badResponse) as soon as it shows, and read no further.
class HttpTransport {
 public:
  // Every answer of the backend is far smaller.
  static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;

  // Reaching the server may take the connect limit; the answer must then be complete within
  // the receive limit, however it trickles in.
  [[nodiscard]] static Duration totalLimit(Duration connectTimeout, Duration receiveTimeout) {
    return connectTimeout + receiveTimeout;
  }

  virtual ~HttpTransport() = default;
  [[nodiscard]] virtual QCoro::Task<TransportReply> perform(HttpRequest request, Duration connectTimeout,
                                                            std::optional<Duration> sendTimeout,
                                                            Duration receiveTimeout) = 0;
};

}  // namespace zelk::api
