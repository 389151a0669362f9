#pragma once

#include <QString>

#include <optional>

namespace zelk::security {

// The value of the "X-Device-Id" header: made on first use and kept for the process.
class DeviceFingerprintService {
 public:
  [[nodiscard]] QString getFingerprint();

 private:
  std::optional<QString> _fingerprint;
};

}  // namespace zelk::security
