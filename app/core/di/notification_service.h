#pragma once

namespace zelk::app {

// Registered for the application's notifications; it offers nothing yet and nothing looks it up.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
};

}  // namespace zelk::app
