#pragma once

#include "app/features/auth/access_code.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace zelk::auth {

struct CheckAuthStatus {
  bool operator==(const CheckAuthStatus&) const = default;
};
struct ValidateAccessCode {
  QString code;
  bool operator==(const ValidateAccessCode&) const = default;
};
struct Logout {
  bool operator==(const Logout&) const = default;
};
struct ClearAuthError {
  bool operator==(const ClearAuthError&) const = default;
};
struct RefreshAuthStatus {
  bool operator==(const RefreshAuthStatus&) const = default;
};
struct RequestFreeAccess {
  bool operator==(const RequestFreeAccess&) const = default;
};
using AuthEvent =
    std::variant<CheckAuthStatus, ValidateAccessCode, Logout, ClearAuthError, RefreshAuthStatus, RequestFreeAccess>;

// The first state.
struct AuthInitial {
  bool operator==(const AuthInitial&) const = default;
};
// A code (or "trial") is being checked with the backend.
struct AuthValidating {
  QString code;
  bool operator==(const AuthValidating&) const = default;
};
// Signed in: by a checked code, a trial, or a stored sign-in at start.
struct AuthAuthenticated {
  AccessCode accessCode;
  QDateTime authTime;
  bool torAllowed = false;
  bool operator==(const AuthAuthenticated&) const = default;
};
// Not signed in: at start without stored keys, after a failed start-up check, or after Logout.
struct AuthUnauthenticated {
  std::optional<QString> message;
  bool operator==(const AuthUnauthenticated&) const = default;
};
// A sign-in failed; left by ClearAuthError, Logout or another sign-in.
struct AuthError {
  QString message;
  std::optional<QString> code;
  bool operator==(const AuthError&) const = default;
};
// The code ran out or the backend no longer accepts it; the stored keys are gone.
struct AuthExpired {
  AccessCode accessCode;
  bool operator==(const AuthExpired&) const = default;
};
using AuthState =
    std::variant<AuthInitial, AuthValidating, AuthAuthenticated, AuthUnauthenticated, AuthError, AuthExpired>;

}  // namespace zelk::auth
