#pragma once

#include <QString>

namespace zelk::devices {

// A stable Russian display name for a session id: a colour adjective and an animal, both
// picked by a hash of the id's UTF-16 code units.
class SessionNameGenerator {
 public:
  [[nodiscard]] static QString fromSessionId(const QString& id);

  SessionNameGenerator() = delete;
};

}  // namespace zelk::devices
