#pragma once

#include <QString>

namespace zelk::security {

// One-time value sent with every code validation: lower-case hex SHA-256 of the
// current epoch milliseconds (decimal) followed by 32 bytes from a secure source.
class NonceGenerator {
 public:
  [[nodiscard]] static QString generate();
  // The same construction over a given time and given bytes.
  [[nodiscard]] static QString generate(qint64 epochMs, const QByteArray& randomBytes);
};

}  // namespace zelk::security
