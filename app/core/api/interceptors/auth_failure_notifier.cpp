/*
 * Hands every caller the same notifier, built on first use.
 */
#include "app/core/api/interceptors/auth_failure_notifier.h"

namespace zelk::api {

AuthFailureNotifier& AuthFailureNotifier::instance() {
  static AuthFailureNotifier notifier;
  return notifier;
}

}  // namespace zelk::api
