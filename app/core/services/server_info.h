#pragma once

#include <QString>

#include <optional>

namespace zelk::servers {

// The short form the status bridge and the tray carry.
struct ServerInfo {
  QString id;
  QString country;
  QString countryCode;
  QString city;
  int latency = 0;
  std::optional<QString> publicIp;

  bool operator==(const ServerInfo&) const = default;
};

}  // namespace zelk::servers
