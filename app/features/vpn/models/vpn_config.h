#pragma once

#include "app/features/vpn/models/json_reading.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zelk::vpn {

// The tunnel configuration of one connection, built from its session.
struct VpnConfig {
  QString serverEndpoint;
  QString assignedIp;
  QString serverPublicKey;
  QStringList dnsServers;
  QStringList allowedIps;
  std::optional<Json> shadowsocks;
  // A VlessRealityConfig in its JSON form.
  Json vlessReality = Json::object();
  // A proxy link or a link-list address from the backend; used instead of vlessReality
  // when not blank.
  std::optional<QString> rawConfig;
  int h2Port = 0;
  QString h2Password;
  bool useTor = false;
  // The endpoint's host part.
  QString host;
  QString serverId;
  QString sessionId;
  QString accessCode;
  QString serverCountry;
  QString serverCity;
  QString serverCountryCode;
  int serverLatencyMs = 0;

  // "shadowsocks" and "raw_config" only when present.
  [[nodiscard]] Json toJson() const;
  // "VpnConfig(endpoint: <serverEndpoint>, ip: <assignedIp>, tor: <useTor>)".
  [[nodiscard]] QString toString() const;
};

}  // namespace zelk::vpn
