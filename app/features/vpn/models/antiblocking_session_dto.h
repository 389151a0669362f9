#pragma once

#include "app/features/vpn/models/json_reading.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace zelk::vpn {

// The "data" object of a create-session answer.
struct AntiblockingSessionDTO {
  QString sessionId;
  QString mode;
  QString relayDomain;
  std::optional<QString> relayIp;
  QString tlsSni;
  std::int64_t relayPort = 0;
  QString userUuid;
  QString realityPublicKey;
  QString realityShortId;
  QString flow;
  QString fingerprint;
  std::optional<QString> spiderX;
  QString exitId;
  QString routing;
  // Any JSON value; null when absent.
  Json expiresAt;

  // Throws RecordFormatError for a required key that is missing, null or of another kind.
  [[nodiscard]] static AntiblockingSessionDTO fromJson(const Json& json);
  // The fifteen keys in order, absent values as null.
  [[nodiscard]] Json toJson() const;

  bool operator==(const AntiblockingSessionDTO&) const = default;
};

}  // namespace zelk::vpn
