/*
 * Turns a sign-in into three texts in the secure store and back, and keeps the access token and
 * session id beside them. Reading has two stages: readSignIn only checks that the texts exist, and
 * StoredSignIn parses them later, when accessCode or authTime is called. codeDataOf and
 * parseCodeData must agree on one layout, so a change to either needs the matching change in the
 * other.
 */
#include "app/features/auth/auth_record_store.h"

#include <QStringList>

#include <stdexcept>

namespace zelk::auth {

AccessCode StoredSignIn::accessCode() const { return AuthRecordStore::parseCodeData(code, codeData); }

QDateTime StoredSignIn::authTime() const {
  const QDateTime time = parseIso(authTimeText);
  if (!time.isValid()) {
    throw std::runtime_error("Stored sign-in time cannot be read");
  }
  return time;
}

AccessCode AuthRecordStore::parseCodeData(const QString& code, const QString& codeData) {
  const QStringList parts = codeData.split(QLatin1Char('|'));
  if (parts.size() < 3) {
    throw std::runtime_error("Stored code data has fewer than three parts");
  }
  // Worked from the right: "family|plus|<expiry>|12" splits into four parts, so the last gives 12
  // days, the third gives the expiry, and the first two are joined back into "family|plus".
  bool daysOk = false;
  const int days = parts.last().trimmed().toInt(&daysOk);
  const QDateTime expiresAt = parseIso(parts[parts.size() - 2]);
  if (!daysOk || !expiresAt.isValid()) {
    throw std::runtime_error("Stored code data cannot be read");
  }
  return AccessCode{code, parts.mid(0, parts.size() - 2).join(QLatin1Char('|')), expiresAt, days};
}

QString AuthRecordStore::codeDataOf(const AccessCode& code) {
  return code.packageType + QLatin1Char('|') + isoText(code.expiresAt) + QLatin1Char('|') +
         QString::number(code.remainingDays);
}

QCoro::Task<std::optional<StoredSignIn>> AuthRecordStore::readSignIn() const {
  // The local copy keeps the store alive in the coroutine frame across each co_await, even if this
  // object is destroyed meanwhile.
  auto store = _store;
  const auto code = co_await store->read(kAccessCodeKey);
  const auto codeData = co_await store->read(kCodeDataKey);
  const auto authTime = co_await store->read(kAuthTimeKey);
  if (!code || !codeData || !authTime) {
    co_return std::nullopt;
  }
  co_return StoredSignIn{*code, *codeData, *authTime};
}

QCoro::Task<> AuthRecordStore::writeSignIn(AccessCode code, QDateTime authTime) const {
  auto store = _store;
  co_await store->write(kAccessCodeKey, code.code);
  co_await store->write(kCodeDataKey, codeDataOf(code));
  co_await store->write(kAuthTimeKey, isoText(authTime));
}

QCoro::Task<bool> AuthRecordStore::hasAccessToken() const {
  auto store = _store;
  co_return (co_await store->read(kAccessTokenKey)).has_value();
}

QCoro::Task<> AuthRecordStore::writeAccessToken(QString token) const {
  auto store = _store;
  co_await store->write(kAccessTokenKey, token);
}

QCoro::Task<> AuthRecordStore::writeToken(nlohmann::ordered_json answer) const {
  auto store = _store;
  // Testing contains first keeps operator[] from adding a null "data" member. The result is a copy
  // held in the frame, so the iterators below stay valid while a write is awaited.
  const auto data = answer.is_object() && answer.contains("data") ? answer["data"] : nlohmann::ordered_json();
  if (!data.is_object()) {
    co_return;
  }
  // A field that is absent or not a text leaves the value already stored under its key as it was.
  if (const auto it = data.find("access_token"); it != data.end() && it->is_string()) {
    co_await store->write(kAccessTokenKey, QString::fromStdString(it->get<std::string>()));
  }
  if (const auto it = data.find("session_id"); it != data.end() && it->is_string()) {
    co_await store->write(kSessionIdKey, QString::fromStdString(it->get<std::string>()));
  }
}

QCoro::Task<> AuthRecordStore::clear() const {
  auto store = _store;
  for (const auto& key : {kAccessCodeKey, kCodeDataKey, kAuthTimeKey, kAccessTokenKey, kSessionIdKey}) {
    co_await store->remove(key);
  }
}

}  // namespace zelk::auth
