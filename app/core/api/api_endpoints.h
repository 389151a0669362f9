#pragma once

#include <QString>

namespace zelk::api {

// Backend paths. The parameterised ones put their id into the path percent-encoded as
// one segment; "", "." and ".." (which no encoding keeps one segment) throw
// ValidationException before a request exists.
class ApiEndpoints {
 public:
  static constexpr const char* kPrefix = "/api/v1";

  static inline const QString codesValidate = QStringLiteral("/api/v1/codes/validate");
  static inline const QString authToken = QStringLiteral("/api/v1/auth/token");
  static inline const QString authTrial = QStringLiteral("/api/v1/auth/trial");
  static inline const QString accountSessions = QStringLiteral("/api/v1/account/sessions");
  static inline const QString servers = QStringLiteral("/api/v1/servers");
  static inline const QString sessionsCreate = QStringLiteral("/api/v1/sessions/create");
  static inline const QString paymentPackages = QStringLiteral("/api/v1/payment/packages");
  static inline const QString referralDashboard = QStringLiteral("/api/v1/referral/dashboard");
  static inline const QString referralBonuses = QStringLiteral("/api/v1/referral/bonuses");
  static inline const QString referralLinks = QStringLiteral("/api/v1/referral/links");
  static inline const QString referralQueue = QStringLiteral("/api/v1/referral/queue");

  [[nodiscard]] static QString revokeAccountSession(const QString& sessionId);
  [[nodiscard]] static QString qrAuthConfirm(const QString& token);
  [[nodiscard]] static QString terminateSession(const QString& sessionId);

  [[nodiscard]] static bool isValidSegment(const QString& segment);
};

}  // namespace zelk::api
