/*
 * Saves the live connection as JSON text in the preferences, reads it back and removes it, and
 * passes the selected server on to the rest of the application. Both are secondary to the
 * connection itself, so standard exceptions are caught here rather than handed to the caller. A
 * record that cannot be read looks the same as one that was never written.
 */
#include "app/features/vpn/bloc/connection_record_store.h"

#include "app/core/services/app_status_bridge.h"
#include "app/core/services/logger.h"
#include "app/features/servers/server_selection_bloc.h"
#include "foundation/di/service_locator.h"
#include "foundation/failure/ignored_failure.h"
#include "foundation/storage/lenient_preferences.h"

namespace zelk::vpn {

void ConnectionRecordStore::write(const ConnectionRecord& r) const {
  try {
    Json record = Json::object();
    record["server_id"] = r.server.id.toStdString();
    record["session_id"] = r.sessionId.toStdString();
    record["server_country"] = r.server.country.toStdString();
    record["server_city"] = r.server.city.toStdString();
    record["server_country_code"] = r.server.countryCode.toStdString();
    record["connected_at"] = r.connectedAt.toMSecsSinceEpoch();
    record["use_tor"] = r.useTor;
    record["server_latency_ms"] = r.server.latency;
    if (r.workerEndpoint) {
      record["worker_endpoint"] = r.workerEndpoint->toStdString();
    }
    // An empty address is treated as unknown and left out, while a worker endpoint is written
    // whenever it has a value.
    if (r.assignedIp && !r.assignedIp->isEmpty()) {
      record["assigned_ip"] = r.assignedIp->toStdString();
    }
    // There is one key, so each write replaces the previous record as a whole.
    _preferences->setString(kKey, QString::fromStdString(record.dump()));
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to persist connection info"), QString::fromUtf8(error.what()));
  }
}

std::optional<Json> ConnectionRecordStore::read() const {
  try {
    const auto text = storage::LenientPreferences(*_preferences).getString(kKey);
    if (!text || text->isEmpty()) {
      return std::nullopt;
    }
    auto parsed = Json::parse(text->toStdString());
    // Valid JSON of another kind, such as a list, is refused, and malformed text throws in parse
    // and ends in the handler below. The fields inside are not checked, so a reader must expect
    // missing ones.
    if (!parsed.is_object()) {
      return std::nullopt;
    }
    return parsed;
  } catch (...) {
    return std::nullopt;
  }
}

void ConnectionRecordStore::clear() const {
  try {
    _preferences->remove(kKey);
  } catch (...) {
    failure::ignore(QStringLiteral("Clearing the connection record"));
  }
}

void syncSelectedServer(const std::optional<servers::Server>& server) {
  // No server means no change: both receivers keep their last selection.
  if (!server) {
    return;
  }
  try {
    auto& container = di::ServiceLocator::instance();
    container.get<app::AppStatusBridge>()->updateSelectedServer(servers::toServerInfo(*server));
    // The selection holder may not be registered, so it is asked for only after this check. The
    // bridge is updated first; if that throws, the selection holder is not told.
    if (container.isRegistered<servers::ServerSelectionBloc>()) {
      container.get<servers::ServerSelectionBloc>()->add(servers::selection::SelectServer{*server});
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to sync selected server state"), QString::fromUtf8(error.what()));
  }
}

}  // namespace zelk::vpn
