#include "foundation/view/transition.h"

#include <algorithm>

namespace zelk::view {
namespace {

// A pushed desktop page rises from 8 % of its height; a route grows from 94 %.
constexpr double kRiseOffset = 0.08;
constexpr double kZoomFrom = 0.94;

}  // namespace

TransitionFrame Transition::at(double t) const {
  const double p = std::clamp(t, 0.0, 1.0);
  switch (kind) {
    case Kind::None:
      return {};
    case Kind::Fade:
      return {p, 1.0, {}};
    case Kind::Rise:
      return {p, 1.0, {0.0, kRiseOffset * (1.0 - p)}};
    case Kind::Zoom:
      return {p, kZoomFrom + (1.0 - kZoomFrom) * p, {}};
  }
  return {};
}

}  // namespace zelk::view
