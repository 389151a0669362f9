#pragma once

#include "foundation/failure/failure_text.h"

#include <QString>

#include <exception>
#include <string>

namespace zelk::vpn {

// The tunnel service's one failure type, with an upper-case code: "XRAY_MISSING",
// "CONNECTION_TIMEOUT", "CONNECT_FAILED", "CONNECT_CANCELLED", "NO_CONFIG",
// "DISCONNECT_FAILED", "EMPTY_SUBSCRIPTION", "UNKNOWN_CONFIG_FORMAT".
class VpnException : public failure::DescribedFailure {
 public:
  VpnException(QString message, QString code);

  QString message;
  QString code;

  // "VpnException: <message> (code: <code>)".
  [[nodiscard]] QString toString() const override;
  [[nodiscard]] QString messageText() const override { return message; }
  [[nodiscard]] const char* what() const noexcept override { return _what.c_str(); }

 private:
  std::string _what;
};

}  // namespace zelk::vpn
