#pragma once

#include "app/features/tor/tor_exit_ip_info.h"
#include "foundation/async/broadcast.h"
#include "foundation/async/life_guard.h"
#include "foundation/time/clock.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace zelk::tor {

struct TorExitIpServiceSettings {
  // The four lookup services, by origin (scheme, host and port). The deployment names
  // them; an empty one makes its lookup yield nothing.
  QUrl torCheckOrigin;
  QUrl ipEchoOrigin;
  QUrl ipInfoOrigin;
  QUrl geoIpOrigin;
  time::Duration connectTimeout{10000};
  time::Duration receiveTimeout{10000};
  time::Duration torCheckTimeout{8000};
  time::Duration lookupTimeout{5000};
  time::Duration period{30000};
};

// Finds the exit address, country and city of a connection over Tor through public lookup
// services, reached through the tunnel. Single-threaded; overlapping checks do not queue.
class TorExitIpService {
 public:
  using Settings = TorExitIpServiceSettings;

  explicit TorExitIpService(Settings settings = {}, time::Clock& clock = time::Clock::global());
  ~TorExitIpService();
  TorExitIpService(const TorExitIpService&) = delete;
  TorExitIpService& operator=(const TorExitIpService&) = delete;

  // One check; while one runs, the last info at once. Never fails: without an address it
  // gives the last info (possibly none) and sends nothing on the stream.
  [[nodiscard]] QCoro::Task<std::optional<TorExitIpInfo>> checkExitIp();
  [[nodiscard]] async::Broadcast<TorExitIpInfo>& ipStream() { return _ipStream; }
  // Replaces any running timer: a check every period, the first one period from now.
  void startPeriodicChecks();
  void stopPeriodicChecks();
  void clearLastInfo() { _lastInfo.reset(); }
  void dispose();

  [[nodiscard]] const std::optional<TorExitIpInfo>& lastInfo() const { return _lastInfo; }
  [[nodiscard]] bool isChecking() const { return _busy; }

 private:
  // The JSON object of a 200 answer, or none (failure, time-out, other status, other body, a
  // body over 64 KB or nested too deep, no answer within the time limit).
  QCoro::Task<std::optional<nlohmann::ordered_json>> _getJson(QUrl url, time::Duration timeout);
  QCoro::Task<std::optional<TorExitIpInfo>> _lookupChain();

  Settings _settings;
  time::Clock& _clock;
  std::unique_ptr<QNetworkAccessManager> _http;
  async::Broadcast<TorExitIpInfo> _ipStream;
  std::optional<TorExitIpInfo> _lastInfo;
  bool _busy = false;
  std::optional<time::TimerHandle> _timer;
  async::Lifetime _life;
};

}  // namespace zelk::tor
