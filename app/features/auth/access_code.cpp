/*
 * Turns an access code into JSON and converts its dates: partial days are cut off, and times
 * become ISO-8601 text that parseIso can read back.
 */
#include "app/features/auth/access_code.h"

#include "app/shared/utils/json_fields.h"

namespace zelk::auth {

nlohmann::ordered_json AccessCode::toJson() const {
  nlohmann::ordered_json json;
  json["code"] = code.toStdString();
  json["packageType"] = packageType.toStdString();
  json["expiresAt"] = isoText(expiresAt).toStdString();
  json["remainingDays"] = remainingDays;
  return json;
}

int wholeDaysBetween(const QDateTime& from, const QDateTime& to) {
  // Seconds in a day: 90000 s gives 1, and -3600 s gives 0.
  constexpr qint64 kDay = 86400;
  return static_cast<int>(from.secsTo(to) / kDay);
}

QString isoText(const QDateTime& time) { return time.toString(Qt::ISODateWithMs); }

QDateTime parseIso(const QString& text) { return shared::parseIsoDate(text); }

}  // namespace zelk::auth
