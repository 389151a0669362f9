#pragma once

#include "app/core/config/app_config.h"
#include "app/features/servers/server.h"
#include "app/features/vpn/models/session.h"
#include "app/features/vpn/models/vpn_config.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace zelk::vpn {

struct VpnConfigResult {
  VpnConfig config;
  QString assignedIp;
  std::optional<QString> relayIp;
  std::int64_t relayPort = 0;
};

// Turns a session and its answer's "data" object into the tunnel configuration.
class VpnConfigBuilder {
 public:
  // The keys of "data" that may carry a ready link or a link-list address, in the order read.
  static inline const QStringList kRawConfigKeys = {QStringLiteral("vless_url"),        QStringLiteral("config_url"),
                                                    QStringLiteral("subscription_url"), QStringLiteral("proxy_url"),
                                                    QStringLiteral("config"),           QStringLiteral("url")};

  explicit VpnConfigBuilder(app::AppConfig appConfig) : _appConfig(std::move(appConfig)) {}

  [[nodiscard]] VpnConfigResult buildForRealService(const QString& accessCode, const Json& data,
                                                    const servers::Server& server, const Session& session,
                                                    bool useTor) const;

  // The endpoint up to its last ":"; the whole endpoint without one, or when it is the first
  // character.
  [[nodiscard]] static QString hostOf(const QString& endpoint);
  // The first raw-link value that, trimmed, starts with a known scheme; trimmed.
  [[nodiscard]] static std::optional<QString> rawConfigOf(const Json& data);
  // The assigned address without a CIDR suffix.
  [[nodiscard]] static QString bareAddress(const QString& assignedIp);

 private:
  app::AppConfig _appConfig;
};

}  // namespace zelk::vpn
