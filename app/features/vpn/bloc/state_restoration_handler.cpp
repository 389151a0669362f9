/*
 * Rebuilds a connection the app finds already running. restoreFromConnectionInfo() checks the
 * recorded JSON, resolves the server through the injected lookup or from the record itself, and
 * works out how long the connection has been up. queryActiveConnection() asks the native side,
 * within a time limit, whether there is a connection. Failures end as a status or an empty result,
 * not as exceptions to the caller.
 */
#include "app/features/vpn/bloc/state_restoration_handler.h"

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "app/core/services/logger.h"
#include "app/features/servers/server_service.h"
#include "app/features/vpn/bloc/timed_wait.h"
#include "foundation/di/service_locator.h"

namespace zelk::vpn {

namespace {
// Absent and null both mean no value. Another type throws, which makes the whole restoration an
// error instead of continuing with a half-read record.
std::optional<QString> optionalText(const Json& info, const char* key) {
  if (!info.contains(key) || info[key].is_null()) {
    return std::nullopt;
  }
  if (!info[key].is_string()) {
    throw std::runtime_error(std::string("\"") + key + "\" is not a text");
  }
  return QString::fromStdString(info[key].get<std::string>());
}

// More lenient than optionalText(): a latency that cannot be used is dropped and never fails the
// restoration.
std::optional<int> latencyOf(const Json& info) {
  if (!info.contains("server_latency_ms")) {
    return std::nullopt;
  }
  const auto& value = info["server_latency_ms"];
  if (value.is_number_integer()) {
    return static_cast<int>(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // Checked before the cast, because converting a double outside the range of int is undefined.
    if (!std::isfinite(number) || std::abs(number) > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(number);
  }
  if (value.is_string()) {
    bool ok = false;
    // Whole numbers only: " 42 " gives 42, while "42.9" and "x" give no value.
    const int parsed = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok);
    return ok ? std::optional<int>(parsed) : std::nullopt;
  }
  return std::nullopt;
}

RestorationResult statusOnly(RestorationStatus status) {
  RestorationResult result;
  result.status = status;
  return result;
}

servers::Server recordedServer(const QString& id, bool useTor, std::optional<int> latency, const Json& info) {
  servers::Server server;
  server.id = id;
  server.country = optionalText(info, "server_country").value_or(QStringLiteral("Unknown"));
  server.countryCode = optionalText(info, "server_country_code").value_or(QStringLiteral("XX"));
  server.city = optionalText(info, "server_city").value_or(QStringLiteral("Restored"));
  server.latency = latency.value_or(0);
  server.capabilities = useTor ? QStringList{QStringLiteral("tor")} : QStringList{};
  server.publicIp = QString();
  server.tcpPingPort = 443;
  return server;
}
}  // namespace

StateRestorationHandler::StateRestorationHandler(std::function<QCoro::Task<VpnConnectionState>()> nativeStatus,
                                                 ServerLookup servers, time::Clock& clock)
    : _nativeStatus(std::move(nativeStatus)), _servers(std::move(servers)), _clock(clock) {}

StateRestorationHandler::ServerLookup StateRestorationHandler::containerServers() {
  return [](bool torOnly) -> QCoro::Task<QList<servers::Server>> {
    // Looked up at each call, so the service need not be registered yet when this function is
    // built.
    auto service = di::ServiceLocator::instance().get<servers::ServerService>();
    const auto list = co_await service->getServers(torOnly);
    QList<servers::Server> result;
    // A missing list becomes an empty one, so the caller finds no match and uses the record.
    if (list) {
      result.reserve(static_cast<qsizetype>(list->size()));
      for (const auto& server : *list) {
        result.append(server);
      }
    }
    co_return result;
  };
}

time::Duration StateRestorationHandler::elapsedSince(std::int64_t connectedAtMs, const QDateTime& now) {
  if (connectedAtMs == 0) {
    return time::Duration(0);
  }
  // Beyond this the instant is no date at all.
  constexpr std::int64_t kLimit = 8'640'000'000'000'000;
  // Checked before the subtraction below, which could overflow for extreme values.
  if (connectedAtMs > kLimit || connectedAtMs < -kLimit) {
    throw std::out_of_range("connected_at is outside the representable date range");
  }
  const std::int64_t elapsed = now.toMSecsSinceEpoch() - connectedAtMs;
  // Whole hours are compared, so 24 h 59 min counts as 24. A start in the future gives a negative
  // span and is treated like an unknown one.
  if (elapsed < 0 || elapsed / 3'600'000 >= kMaxElapsedHours) {
    return time::Duration(0);
  }
  return time::Duration(elapsed);
}

// The arguments are taken by value because the coroutine suspends during the lookup, when
// references to the caller's objects might no longer hold.
QCoro::Task<servers::Server> StateRestorationHandler::_fetchOrCreateServer(QString id, bool useTor,
                                                                           std::optional<int> latency, Json info) {
  try {
    const auto list = co_await _servers(useTor);
    std::optional<servers::Server> found;
    for (const auto& server : list) {
      if (server.id == id) {
        found = server;
        break;
      }
    }
    auto server = found ? *found : recordedServer(id, useTor, latency, info);
    // The recorded latency only fills a gap: a listed 0 becomes 42, but a listed 30 stays.
    if (latency && *latency > 0 && server.latency == 0) {
      server = server.copyWith(std::nullopt, *latency);
    }
    co_return server;
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to fetch server details for restoration"),
                       QString::fromUtf8(error.what()));
  }
  // Outside the try, so a record with, say, a number as its city throws from here and becomes an
  // error in restoreFromConnectionInfo().
  co_return recordedServer(id, useTor, latency, info);
}

QCoro::Task<RestorationResult> StateRestorationHandler::restoreFromConnectionInfo(Json info) {
  try {
    if (!info.is_object()) {
      throw std::runtime_error("connection information is not an object");
    }
    // The texts and the Tor flag are checked before the placeholder test, so a malformed session
    // id is an error even when no server is recorded.
    const auto serverId = optionalText(info, "server_id");
    const auto sessionId = optionalText(info, "session_id");
    const auto endpoint = optionalText(info, "worker_endpoint");
    const auto assignedIp = optionalText(info, "assigned_ip");
    bool useTor = false;
    if (info.contains("use_tor") && !info["use_tor"].is_null()) {
      if (!info["use_tor"].is_boolean()) {
        throw std::runtime_error("\"use_tor\" is not a bool");
      }
      useTor = info["use_tor"].get<bool>();
    }
    const auto latency = latencyOf(info);
    std::int64_t connectedAt = 0;
    // Unlike use_tor, a start time of the wrong type is ignored; it stays 0, which yields an
    // elapsed time of zero.
    if (info.contains("connected_at") && info["connected_at"].is_number_integer()) {
      connectedAt = info["connected_at"].get<std::int64_t>();
    }
    if (!serverId || *serverId == QStringLiteral("unknown")) {
      co_return statusOnly(RestorationStatus::placeholder);
    }
    auto server = co_await _fetchOrCreateServer(*serverId, useTor, latency, info);
    // The clock is read after the lookup, so time spent waiting for the server list is included.
    const auto elapsed = elapsedSince(connectedAt, _clock.now());
    co_return RestorationResult{RestorationStatus::success, server, sessionId, useTor, endpoint, assignedIp, elapsed};
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to restore connection state"), QString::fromUtf8(error.what()));
  }
  co_return statusOnly(RestorationStatus::error);
}

QCoro::Task<ConnectionQueryResult> StateRestorationHandler::queryActiveConnection() {
  // Shared with the query, so an answer that comes after the limit still writes into live memory.
  // The lambda gets its values as parameters for the same reason: they live in the coroutine's
  // frame, not in the temporary.
  auto state = std::make_shared<VpnConnectionState>(VpnConnectionState::disconnected);
  try {
    co_await awaitWithin(
        [](std::function<QCoro::Task<VpnConnectionState>()> query,
           std::shared_ptr<VpnConnectionState> out) -> QCoro::Task<> { *out = co_await query(); }(_nativeStatus, state),
        kQueryLimit, _clock);
  } catch (const WaitTimedOut&) {
    // Silence within the limit counts as no connection and is not logged, unlike the failures
    // below.
    co_return ConnectionQueryResult{};
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Error querying active connection"), QString::fromUtf8(error.what()));
    co_return ConnectionQueryResult{};
  }
  if (*state == VpnConnectionState::connected) {
    // The object is empty: it says only that a connection exists. Passed to
    // restoreFromConnectionInfo(), it gives a placeholder, as it names no server.
    co_return ConnectionQueryResult{Json::object()};
  }
  co_return ConnectionQueryResult{};
}

QCoro::Task<> StateRestorationHandler::clearBlockMode(std::shared_ptr<KillSwitchPort> killSwitch) {
  try {
    // Awaited inside the try, so a failure during the coroutine is caught here as well as one at
    // the call.
    co_await killSwitch->disableKillSwitchOnly();
  } catch (...) {
    // The control logs its own failures; the connect goes on.
  }
}

}  // namespace zelk::vpn
