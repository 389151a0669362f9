#pragma once

#include "v2ray_desktop_client/v2ray_desktop_client.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::vpn {

// What the VPN service needs of the tunnel programs' client.
class TunnelClient {
 public:
  using LogListener = v2ray::V2rayDesktopClient::LogListener;
  using StatusListener = v2ray::V2rayDesktopClient::StatusListener;

  virtual ~TunnelClient() = default;
  // Writes the document and starts both programs; the status listener hears once a second.
  // The start's remaining steps end once `run` is cancelled.
  virtual QCoro::Task<> startV2Ray(QString config, async::CancelToken run) = 0;
  // Stops both programs; the zero status is reported during it.
  virtual QCoro::Task<> stopV2Ray() = 0;
  // Why a program of the last start ended on its own, with its last error line; none while
  // they run.
  [[nodiscard]] virtual std::optional<QString> endedProgram() const { return std::nullopt; }
};

using TunnelClientFactory =
    std::function<std::unique_ptr<TunnelClient>(TunnelClient::LogListener, TunnelClient::StatusListener)>;

// The real client over the xray and sing-box processes.
class V2rayTunnelClient final : public TunnelClient {
 public:
  V2rayTunnelClient(LogListener log, StatusListener status, v2ray::V2rayClientSettings settings = {},
                    time::Clock& clock = time::Clock::global());

  QCoro::Task<> startV2Ray(QString config, async::CancelToken run) override {
    return _client.startV2Ray(std::move(config), std::move(run));
  }
  QCoro::Task<> stopV2Ray() override { return _client.stopV2Ray(); }
  [[nodiscard]] std::optional<QString> endedProgram() const override { return _client.endedProgram(); }

  [[nodiscard]] v2ray::V2rayDesktopClient& client() { return _client; }

  [[nodiscard]] static TunnelClientFactory factory(v2ray::V2rayClientSettings settings = {},
                                                   time::Clock& clock = time::Clock::global());

 private:
  v2ray::V2rayDesktopClient _client;
};

}  // namespace zelk::vpn
