#pragma once

#include "app/features/auth/access_code.h"
#include "foundation/storage/secure_store.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace zelk::auth {

// The sign-in's texts as they were kept; read on demand, as a record that cannot be read
// fails the step that needs it.
struct StoredSignIn {
  QString code;
  QString codeData;
  QString authTimeText;

  // Both throw when the kept text cannot be read.
  [[nodiscard]] AccessCode accessCode() const;
  [[nodiscard]] QDateTime authTime() const;
};

// The sign-in kept in the secure store under "access_code", "code_data" ("<package>|<ISO
// expiry>|<days>"), "auth_time", "access_token" and "session_id". Every failure of the store
// is thrown as it came.
class AuthRecordStore {
 public:
  static inline const QString kAccessCodeKey = QStringLiteral("access_code");
  static inline const QString kCodeDataKey = QStringLiteral("code_data");
  static inline const QString kAuthTimeKey = QStringLiteral("auth_time");
  static inline const QString kAccessTokenKey = QStringLiteral("access_token");
  static inline const QString kSessionIdKey = QStringLiteral("session_id");

  explicit AuthRecordStore(std::shared_ptr<storage::SecureStore> store) : _store(std::move(store)) {}

  // None when one of the first three keys is missing.
  [[nodiscard]] QCoro::Task<std::optional<StoredSignIn>> readSignIn() const;
  // The code, its plan data and the sign-in time, in that order.
  QCoro::Task<> writeSignIn(AccessCode code, QDateTime authTime) const;
  [[nodiscard]] QCoro::Task<bool> hasAccessToken() const;
  QCoro::Task<> writeAccessToken(QString token) const;
  // "access_token" and "session_id" from the answer's "data" object, each only when it is a text.
  QCoro::Task<> writeToken(nlohmann::ordered_json answer) const;
  // Every key above.
  QCoro::Task<> clear() const;

  // The expiry and the day count are read from the right, so a package name holding "|"
  // stays whole. Throws when the text cannot be read.
  [[nodiscard]] static AccessCode parseCodeData(const QString& code, const QString& codeData);
  [[nodiscard]] static QString codeDataOf(const AccessCode& code);

 private:
  std::shared_ptr<storage::SecureStore> _store;
};

}  // namespace zelk::auth
