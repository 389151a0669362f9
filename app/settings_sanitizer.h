#pragma once

#include <QCoroTask>

namespace zelk::multihop {
class MultihopRepository;
}

namespace zelk::app {

// Start-up clean-up of stored settings: a complete multi-hop selection left from an
// earlier run is removed; a disabled or incomplete one stays. Never fails: problems are
// logged and start-up goes on.
class SettingsSanitizer {
 public:
  static QCoro::Task<> sanitize();
  static void sanitize(multihop::MultihopRepository& repository);

  SettingsSanitizer() = delete;
};

}  // namespace zelk::app
