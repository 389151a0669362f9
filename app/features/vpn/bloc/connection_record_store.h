#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/servers/server.h"
#include "app/features/vpn/models/json_reading.h"
#include "foundation/storage/preferences_store.h"

namespace zelk::vpn {

// What the recorded connection holds.
struct ConnectionRecord {
  servers::Server server;
  QString sessionId;
  QDateTime connectedAt;
  bool useTor = false;
  std::optional<QString> workerEndpoint;
  std::optional<QString> assignedIp;
};

// The live connection, kept under the preference "vpn_connection_restore" as one JSON object
// so that a restart can pick it up. No operation fails outward.
class ConnectionRecordStore {
 public:
  static inline const QString kKey = QStringLiteral("vpn_connection_restore");

  explicit ConnectionRecordStore(std::shared_ptr<storage::PreferencesStore> preferences)
      : _preferences(std::move(preferences)) {}

  // Keys in order: server_id, session_id, server_country, server_city, server_country_code,
  // connected_at (ms since the epoch), use_tor, server_latency_ms, then worker_endpoint and
  // assigned_ip when known. A failure is logged.
  void write(const ConnectionRecord& record) const;
  // The stored object; none when absent, empty, unreadable or not an object.
  [[nodiscard]] std::optional<Json> read() const;
  void clear() const;

 private:
  std::shared_ptr<storage::PreferencesStore> _preferences;
};

// Tells the status bridge and the server-selection holder which server the engine uses.
// Never throws: a failure is logged.
void syncSelectedServer(const std::optional<servers::Server>& server);

}  // namespace zelk::vpn
