#pragma once

#include "app/features/vpn/models/json_reading.h"
#include "app/features/vpn/models/vless_reality_config.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zelk::vpn {

// One backend session, as the tunnel needs it. Lives in memory for one connection.
struct Session {
  QString sessionId;
  // "<relay domain>:<relay port>".
  QString endpoint;
  // Always empty: the backend assigns no tunnel address here.
  QString assignedIp;
  QString serverPublicKey;
  std::optional<QDateTime> expiresAt;
  // The exit server's id.
  QString serverId;
  // Tor parameters of a hysteria2 connection; never set here.
  std::optional<Json> hysteria2Tor;
  VlessRealityConfig vlessReality;
  std::optional<int> h2Port;
  std::optional<QString> h2Password;
  std::optional<int> h2SpeedMbps;

  [[nodiscard]] Json toJson() const;

  bool operator==(const Session&) const = default;
};

}  // namespace zelk::vpn
