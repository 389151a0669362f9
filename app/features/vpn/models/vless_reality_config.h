#pragma once

#include "app/features/vpn/models/json_reading.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace zelk::vpn {

// The VLESS and Reality parameters of one session.
struct VlessRealityConfig {
  QString uuid;
  // The relay's domain.
  QString relayHost;
  std::optional<QString> relayIp;
  std::int64_t relayPort = 0;
  QString tlsSni;
  QString realityPublicKey;
  QString realityShortId;
  QString flow;
  // The TLS client fingerprint name.
  QString fingerprint;
  QString spiderX;

  // Required texts "uuid", "relay_host", "tls_sni", "reality_public_key", "reality_short_id"
  // and the number "relay_port"; "flow" and "spider_x" default to "", "fingerprint" to
  // "random". Throws RecordFormatError for a missing required or mistyped value.
  [[nodiscard]] static VlessRealityConfig fromJson(const Json& json);
  // All ten fields, "relay_ip" null when absent.
  [[nodiscard]] Json toJson() const;

  // The address the link names: relayIp when present (even empty), else relayHost, cut
  // before a "/" that is not its first character (so a CIDR text gives the bare address).
  [[nodiscard]] QString connectionHost() const;

  bool operator==(const VlessRealityConfig&) const = default;
};

}  // namespace zelk::vpn
