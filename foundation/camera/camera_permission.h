#pragma once

#include <QCoroTask>

#include <memory>

namespace zelk::camera {

// The system's say on whether this program may use the camera, and the page of the system's
// settings where the user changes it. Neither call throws.
class CameraPermission {
 public:
  enum class Answer { Granted, Denied };

  virtual ~CameraPermission() = default;

  [[nodiscard]] virtual QCoro::Task<Answer> request() = 0;
  // Whether the system has such a page; without one nothing offers to open it.
  [[nodiscard]] virtual bool hasSettingsPage() const = 0;
  // False when there is no page or the system did not open it.
  [[nodiscard]] virtual QCoro::Task<bool> openSettingsPage() = 0;

  // The implementation of this operating system.
  [[nodiscard]] static std::shared_ptr<CameraPermission> system();
};

}  // namespace zelk::camera
