#pragma once

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

namespace zelk::auth {

// An accepted access code and its plan data.
struct AccessCode {
  QString code;
  // "basic", "premium", "maximum" or a name the backend gave.
  QString packageType;
  QDateTime expiresAt;
  // Whole days from when the record was made to expiresAt, truncated toward zero.
  int remainingDays = 0;

  [[nodiscard]] bool isExpired(const QDateTime& now) const { return now > expiresAt; }
  // Tor is allowed on every plan but the basic one.
  [[nodiscard]] bool torAllowed() const { return packageType.toLower() != QLatin1String("basic"); }
  // {"code", "packageType", "expiresAt" (ISO-8601), "remainingDays"}
  [[nodiscard]] nlohmann::ordered_json toJson() const;

  bool operator==(const AccessCode&) const = default;
};

// Whole days from `from` to `to`, truncated toward zero.
[[nodiscard]] int wholeDaysBetween(const QDateTime& from, const QDateTime& to);

// ISO-8601 text with milliseconds, as the stored records keep it.
[[nodiscard]] QString isoText(const QDateTime& time);
// Lenient ISO-8601 parse: an invalid QDateTime when the text is not one.
[[nodiscard]] QDateTime parseIso(const QString& text);

}  // namespace zelk::auth
