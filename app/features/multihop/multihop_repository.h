#pragma once

#include "app/features/multihop/multihop_selection.h"

namespace zelk::multihop {

// The stored selection. Reading and clearing never fail outward.
class MultihopRepository {
 public:
  virtual ~MultihopRepository() = default;
  // The default selection (not enabled, no ids) when the store cannot be read.
  [[nodiscard]] virtual MultihopSelection load() const = 0;
  virtual void clear() = 0;
};

}  // namespace zelk::multihop
