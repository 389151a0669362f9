#pragma once

#include <QString>

namespace zelk::screens {

// What a scanned text asks for. The tokens and codes it carries are secrets of the user's
// account: they are never logged.
struct QrPayload {
  enum class Kind {
    ConfirmSignIn,  // "zelklink://qr-auth?token=..." with a token that is a valid path segment
    BadToken,       // "zelklink://qr-auth?token=..." whose token could leave its path segment
    AccessCode,     // "zelklink://auth?code=...", or a bare code
    Unrecognized,
  };

  Kind kind = Kind::Unrecognized;
  QString value;  // the token or the code

  bool operator==(const QrPayload&) const = default;

  // The forms in order: a sign-in confirmation link, an access-code link, then any text that,
  // trimmed and upper-cased, begins with "ZELK-" or is at least 8 characters long.
  [[nodiscard]] static QrPayload parse(const QString& text);
};

}  // namespace zelk::screens
