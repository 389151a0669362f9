#pragma once

#include "foundation/async/cancel_token.h"
#include "foundation/process/process_launcher.h"
#include "foundation/time/clock.h"
#include "v2ray_desktop_client/utils/system_proxy_control.h"
#include "v2ray_desktop_client/v2ray_status.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::v2ray {

namespace detail {
struct ClientCore;
}

struct V2rayClientSettings {
  // Where the programs, "config.json" and "tun.json" lie: the executable's directory.
  std::function<QCoro::Task<std::optional<QString>>()> executableDirectory;
  // After xray has started, before sing-box; the first reading comes within it.
  time::Duration xrayStartWait{3000};
  // After sing-box has started.
  time::Duration tunnelStartWait{2000};
  // From xray's start to the poll's timer, then its period.
  time::Duration pollSetupDelay{1000};
  time::Duration pollPeriod{1000};
  // One statistics command; one that takes longer gives no reading.
  time::Duration statsCommandTimeout{5000};
  // xray's statistics API, as the document opens it.
  QString apiServer = QStringLiteral("127.0.0.1:10085");
};

// Runs xray (the proxy, with a local SOCKS port) and sing-box (the TUN router onto that
// port) as child processes, polls xray's statistics once a second, and can set or clear
// the system proxy. Its owner hears from it only through the two callbacks.
//
// States: made (nothing runs) -> startV2Ray (xray, then the poll, then sing-box after the
// rewrite of "tun.json") -> stopV2Ray (both killed, the poll cancelled, the zero status
// reported) -> startV2Ray again. A start while something still runs first stops that. Each
// start's steps run on a child of the token it was given; a stop, a newer start, the client's
// end or the giver's cancel makes them do nothing more.
//
// A program that ends on its own ends the run's readings with the zero status at once. Once
// xray's API has answered, a reading without an uptime while both programs run still says
// connected, up to three in a row; the third says disconnected.
class V2rayDesktopClient {
 public:
  using LogListener = std::function<void(const QString&)>;
  using StatusListener = std::function<void(const V2rayStatus&)>;

  V2rayDesktopClient(LogListener logListener, StatusListener statusListener, V2rayClientSettings settings = {},
                     time::Clock& clock = time::Clock::global(),
                     std::shared_ptr<process::ProcessLauncher> launcher = nullptr,
                     std::shared_ptr<SystemProxyControl> systemProxy = nullptr);
  ~V2rayDesktopClient();
  V2rayDesktopClient(const V2rayDesktopClient&) = delete;
  V2rayDesktopClient& operator=(const V2rayDesktopClient&) = delete;

  // Writes "config.json" (readable by the user only), starts xray, then sing-box. Fails when
  // the file cannot be written or a program cannot be started.
  QCoro::Task<> startV2Ray(QString config, async::CancelToken token = async::CancelToken());
  // A non-empty address starts sing-box (after the template rewrite when a config is given);
  // an empty one stops it.
  QCoro::Task<> runWinTunnel(QString address, std::optional<QString> config = std::nullopt);
  // Kills both programs, removes "config.json", cancels the poll; completes once both have
  // ended, with the zero status reported.
  QCoro::Task<> stopV2Ray();
  // "" clears. Anything but host:port is refused with a log line. Runs on in the background.
  void setSystemProxy(QString address);

  [[nodiscard]] ConnectionType connectionType() const;
  [[nodiscard]] bool holdsXray() const;
  [[nodiscard]] bool holdsSingBox() const;
  [[nodiscard]] bool isPolling() const;
  // Why a program of the current run ended on its own, with its last error line; none while
  // both run and after a stop.
  [[nodiscard]] std::optional<QString> endedProgram() const;

 private:
  // Shared with the steps still running, which outlive neither a stop's nor the client's end.
  std::shared_ptr<detail::ClientCore> _core;
};

}  // namespace zelk::v2ray
