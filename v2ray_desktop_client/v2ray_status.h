#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

namespace zelk::v2ray {

// What stopV2Ray has to undo.
enum class ConnectionType { systemProxy, vpn };
enum class ConnectionState { connected, disconnected };

[[nodiscard]] QString toString(ConnectionType type);
[[nodiscard]] QString toString(ConnectionState state);

// One statistics reading of xray.
struct V2rayStatus {
  std::chrono::seconds duration{0};
  ConnectionState state = ConnectionState::disconnected;
  // Bytes since the previous reading of the same poll.
  std::int64_t download = 0;
  std::int64_t upload = 0;
  // xray's counters of the proxy outbound.
  std::int64_t totalDownload = 0;
  std::int64_t totalUpload = 0;

  bool operator==(const V2rayStatus&) const = default;

  [[nodiscard]] QString toString() const;
  // Reported at every stop.
  [[nodiscard]] static V2rayStatus zero() { return {}; }
};

}  // namespace zelk::v2ray
