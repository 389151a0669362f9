#pragma once

#include "foundation/time/clock.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace zelk::api {

// Waits that belong to an owner and end with it: destroying the set wakes every pause still
// running at once, as cancelled, so no request waits on an owner that is gone.
class PauseSet {
 public:
  PauseSet() = default;
  ~PauseSet();
  PauseSet(const PauseSet&) = delete;
  PauseSet& operator=(const PauseSet&) = delete;

  // True once the delay has run on the clock; false at once when the set is destroyed first.
  // After false, nothing of the set's owner may be touched: it is going away.
  [[nodiscard]] QCoro::Task<bool> pause(time::Clock& clock, time::Duration delay);

 private:
  struct Pause;

  std::vector<std::shared_ptr<Pause>> _pauses;
};

}  // namespace zelk::api
