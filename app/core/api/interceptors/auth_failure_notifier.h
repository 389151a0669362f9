#pragma once

#include "foundation/async/broadcast.h"

#include <QString>

namespace zelk::api {

// The process-wide channel through which the client tells the authentication state
// holder that the user must be signed out. A message nobody listens to is lost.
class AuthFailureNotifier {
 public:
  [[nodiscard]] static AuthFailureNotifier& instance();

  void notify(const QString& message) { _messages.add(message); }
  [[nodiscard]] async::Subscription listen(std::function<void(const QString&)> listener) {
    return _messages.listen(std::move(listener));
  }

  static inline const QString kSessionRevoked = QStringLiteral("Session has been revoked");
  static inline const QString kNoAccessCode = QStringLiteral("No access code available");
  static inline const QString kSessionExpired = QStringLiteral("Session expired");
  static inline const QString kAccessCodeExpired = QStringLiteral("Access code expired");

 private:
  async::Broadcast<QString> _messages;
};

}  // namespace zelk::api
