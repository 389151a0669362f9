#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

namespace zelk::servers {

// Room for measured latencies. Latency is not measured anywhere yet, so both maps stay empty.
class TcpLatencyService {
 public:
  [[nodiscard]] static TcpLatencyService& instance() {
    static TcpLatencyService service;
    return service;
  }

  [[nodiscard]] const QMap<QString, int>& latencies() const { return _latencies; }
  [[nodiscard]] const QMap<QString, QDateTime>& measuredAt() const { return _measuredAt; }

 private:
  TcpLatencyService() = default;

  QMap<QString, int> _latencies;
  QMap<QString, QDateTime> _measuredAt;
};

}  // namespace zelk::servers
