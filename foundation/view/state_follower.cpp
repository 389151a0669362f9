#include "foundation/view/state_follower.h"

namespace zelk::view {

StateFollower::StateFollower(QObject* owner, std::shared_ptr<const void> keepAlive)
    : QObject(owner), _keepAlive(std::move(keepAlive)) {
  setObjectName(QStringLiteral("zelk_state_follower"));
}

// The subscription ends before the holder it follows may go.
StateFollower::~StateFollower() { _subscription.cancel(); }

}  // namespace zelk::view
