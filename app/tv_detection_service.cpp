/*
 * Sets the TV flag to false and completes without awaiting anything.
 */
#include "app/tv_detection_service.h"

namespace zelk::app {

QCoro::Task<> TvDetectionService::initialize() {
  _isTv = false;
  co_return;
}

}  // namespace zelk::app
