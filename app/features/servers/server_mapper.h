#pragma once

#include "app/features/servers/server.h"
#include "app/features/servers/server_dto.h"

namespace zelk::servers {

// Turns the backend's server object into a Server, resolving the country code and name.
class ServerMapper {
 public:
  [[nodiscard]] Server map(const ServerDto& dto) const;

 private:
  [[nodiscard]] static int _parseLatency(const nlohmann::ordered_json& value);
  [[nodiscard]] static QString _resolveCountryCode(const ServerDto& dto);
  [[nodiscard]] static QString _resolveCountryName(const ServerDto& dto, const QString& code);
  [[nodiscard]] static QString _countryNameToCode(const QString& name);
};

}  // namespace zelk::servers
