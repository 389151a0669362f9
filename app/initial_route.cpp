/*
 * Turns the stored sign-in record into a start route. determine reads two entries and hands the
 * record to fromRecord, which weighs its expiry against the given time; a missing entry, a bad
 * record or an exception ends at kAccessCode.
 */
#include "app/initial_route.h"

#include "app/shared/utils/json_fields.h"
#include "foundation/storage/secure_store.h"

#include <QStringList>

namespace zelk::app {

QString InitialRoute::fromRecord(const QString& codeData, const QDateTime& now) {
  const QStringList parts = codeData.split(QLatin1Char('|'));
  if (parts.size() < 2) {
    return QString::fromLatin1(kAccessCode);
  }
  // "a|b|<expiry>|30" has four parts, so index 2 is taken; in a two-part record the same rule
  // would pick index 0, the package, hence its own case.
  const QString expiryText = parts.size() == 2 ? parts[1] : parts[parts.size() - 2];
  const QDateTime expiry = shared::parseIsoDate(expiryText);
  if (!expiry.isValid()) {
    return QString::fromLatin1(kAccessCode);
  }
  // An expiry equal to now already counts as expired.
  return QString::fromLatin1(expiry > now ? kHome : kAccessCode);
}

QCoro::Task<QString> InitialRoute::determine(storage::SecureStore& store, QDateTime now) {
  try {
    const auto code = co_await store.read(QStringLiteral("access_code"));
    const auto codeData = co_await store.read(QStringLiteral("code_data"));
    if (!code || !codeData) {
      co_return QString::fromLatin1(kAccessCode);
    }
    co_return fromRecord(*codeData, now);
  } catch (...) {
    co_return QString::fromLatin1(kAccessCode);
  }
}

}  // namespace zelk::app
