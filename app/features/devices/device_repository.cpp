/*
 * Turns the account's API sessions into display devices. fetchDevices drops revoked sessions,
 * passes the others in their received order through mapSession, then counts what is left.
 * mapSession takes its name from SessionNameGenerator and is static, so it also works without an
 * API object. One unreadable session that is not revoked fails the whole fetch, not just its own
 * entry.
 */
#include "app/features/devices/device_repository.h"

#include "app/features/devices/session_name_generator.h"
#include "app/shared/utils/json_fields.h"

#include <QDateTime>

#include <stdexcept>

namespace zelk::devices {

namespace {
// "Подключено: DD.MM.YYYY" in local time, or nothing when the text is no ISO-8601 time.
std::optional<QString> connectedSince(const QString& text) {
  const QDateTime time = shared::parseIsoDate(text);
  if (!time.isValid()) {
    return std::nullopt;
  }
  // The shift to local time comes before the date is cut out, since it can change the day: 23:30
  // UTC on 5 March gives 06.03 in Berlin.
  const QDate day = time.toLocalTime().date();
  return QStringLiteral("Подключено: %1.%2.%3")
      .arg(day.day(), 2, 10, QLatin1Char('0'))
      .arg(day.month(), 2, 10, QLatin1Char('0'))
      .arg(day.year());
}
}  // namespace

ApiDeviceRepository::ApiDeviceRepository(std::shared_ptr<api::AuthApiMixin> api) : _api(std::move(api)) {}

Device ApiDeviceRepository::mapSession(const api::Json& session) {
  if (!session.is_object()) {
    throw std::runtime_error("A session record is not an object");
  }
  const auto fields =
      shared::JsonFields::throwing<std::runtime_error>(session, "Session", shared::JsonFields::Missing::asMissing);
  Device device;
  device.isCurrent = fields.optionalBool("is_current").value_or(device.isCurrent);
  const auto id = fields.optionalText("id");
  device.name = SessionNameGenerator::fromSessionId(id.value_or(QString()));
  // First match wins: the current device, then the address, then the creation time. Later fields
  // are not read once one matches, so a bad created_at goes unnoticed beside an address.
  if (device.isCurrent) {
    device.subtitle = QStringLiteral("Это устройство");
  } else if (const auto address = fields.optionalText("ip_address")) {
    device.subtitle = QStringLiteral("IP: ") + *address;
  } else if (const auto created = fields.optionalText("created_at")) {
    device.subtitle = connectedSince(*created).value_or(QStringLiteral("Активно"));
  } else {
    device.subtitle = QStringLiteral("Активно");
  }
  if (!id) {
    throw std::runtime_error("Session has no id");
  }
  device.id = *id;
  return device;
}

QCoro::Task<DevicesInfo> ApiDeviceRepository::fetchDevices() {
  // The local copy lives in the coroutine frame and keeps the API object alive if this repository
  // is destroyed during the wait.
  auto api = _api;
  const auto sessions = co_await api->getAccountSessions();
  DevicesInfo info;
  for (const auto& session : sessions) {
    const auto revoked = session.find("is_revoked");
    // Only a real boolean true hides a session; a missing flag or one of another type keeps it.
    // Revoked records are skipped before mapping, so a malformed one does no harm.
    if (revoked != session.end() && revoked->is_boolean() && revoked->get<bool>()) {
      continue;
    }
    info.devices.append(mapSession(session));
  }
  info.count = static_cast<int>(info.devices.size());
  co_return info;
}

QCoro::Task<> ApiDeviceRepository::disconnectDevice(QString id) {
  auto api = _api;
  co_await api->revokeAccountSession(std::move(id));
}

}  // namespace zelk::devices
