#pragma once

#include "app/features/vpn/services/tunnel_client.h"
#include "app/features/vpn/services/vpn_exception.h"
#include "app/features/vpn/services/windows_vpn_service.h"
#include "foundation/time/clock.h"
#include "testing/support/task_helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::vpn::test {

using namespace std::chrono_literals;

struct Outcome {
  bool done = false;
  std::optional<VpnException> error;
  std::optional<std::string> otherError;
};

inline QCoro::Task<> capture(QCoro::Task<> task, std::shared_ptr<Outcome> outcome) {
  try {
    co_await std::move(task);
  } catch (const VpnException& e) {
    outcome->error = e;
  } catch (const std::exception& e) {
    outcome->otherError = e.what();
  }
  outcome->done = true;
}

// Starts the task and lets it run on; the outcome fills in when it ends.
inline std::shared_ptr<Outcome> track(QCoro::Task<> task) {
  auto outcome = std::make_shared<Outcome>();
  [[maybe_unused]] auto runner = capture(std::move(task), outcome);
  return outcome;
}

inline QCoro::Task<std::optional<QString>> fixedDirectory(std::optional<QString> directory) { co_return directory; }

// What the fake tunnel client does; the test changes it as it goes.
struct TunnelScript {
  // Readings say connected while this holds.
  bool up = false;
  time::Duration startTakes{0};
  bool failStart = false;
  bool failStop = false;
  QStringList linesAtStart;
  // Set when a program "ended on its own".
  std::optional<QString> ended;

  int starts = 0;
  int stops = 0;
  int readings = 0;
  std::vector<QString> documents;
};

// Stands in for the tunnel programs: a reading every second on the clock from the start to
// the stop, the zero reading at every stop.
class FakeTunnelClient final : public TunnelClient {
 public:
  FakeTunnelClient(LogListener log, StatusListener status, TunnelScript& script, time::Clock& clock)
      : _log(std::move(log)), _status(std::move(status)), _script(script), _clock(clock) {}

  // Takes no notice of the run's token, as a client that does not honour it would.
  QCoro::Task<> startV2Ray(QString config, async::CancelToken) override {
    ++_script.starts;
    _script.documents.push_back(config);
    for (const auto& line : _script.linesAtStart) {
      _log(line);
    }
    _poll = _clock.periodic(1s, [this] {
      ++_script.readings;
      v2ray::V2rayStatus reading;
      reading.state = _script.up ? v2ray::ConnectionState::connected : v2ray::ConnectionState::disconnected;
      reading.totalUpload = 100;
      reading.totalDownload = 200;
      _status(reading);
    });
    if (_script.startTakes.count() > 0) {
      co_await _clock.sleep(_script.startTakes);
    }
    if (_script.failStart) {
      throw std::runtime_error("sing-box could not be started");
    }
  }

  [[nodiscard]] std::optional<QString> endedProgram() const override { return _script.ended; }

  // A program of the run ends: the poll stops with the zero reading, as the real client does.
  void programEnds(const QString& why) {
    _script.ended = why;
    _poll.cancel();
    _status(v2ray::V2rayStatus::zero());
  }

  QCoro::Task<> stopV2Ray() override {
    ++_script.stops;
    _script.ended.reset();
    if (_script.failStop) {
      throw std::runtime_error("xray would not die");
    }
    _poll.cancel();
    _status(v2ray::V2rayStatus::zero());
    co_return;
  }

 private:
  LogListener _log;
  StatusListener _status;
  TunnelScript& _script;
  time::Clock& _clock;
  time::TimerHandle _poll;
};

inline TunnelClientFactory fakeFactory(TunnelScript& script, time::Clock& clock, FakeTunnelClient** made = nullptr) {
  return [&script, &clock, made](TunnelClient::LogListener log, TunnelClient::StatusListener status) {
    auto client = std::make_unique<FakeTunnelClient>(std::move(log), std::move(status), script, clock);
    if (made) {
      *made = client.get();
    }
    return client;
  };
}

inline VpnConfig vlessConfig() {
  VpnConfig config;
  config.serverEndpoint = QStringLiteral("relay.example.net:443");
  config.host = QStringLiteral("relay.example.net");
  config.vlessReality = nlohmann::ordered_json::parse(R"({
    "uuid": "0b5e6f5e-1111-4222-8333-944445555666", "relay_host": "relay.example.net", "relay_ip": null,
    "relay_port": 443, "tls_sni": "www.example.com", "reality_public_key": "pbk", "reality_short_id": "ab12",
    "flow": "xtls-rprx-vision", "fingerprint": "randomized", "spider_x": "/"
  })");
  return config;
}

}  // namespace zelk::vpn::test
