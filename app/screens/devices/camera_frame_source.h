#pragma once

#include "app/screens/devices/camera_feed.h"
#include "app/screens/devices/qr_frame_source.h"

#include <memory>

namespace zelk::screens {

// The default camera, through the camera module beside the executable. No camera, a camera
// error, or no module (logged), is reported as unavailable; nothing asks the user for a
// permission.
class CameraFrameSource final : public QrFrameSource {
 public:
  CameraFrameSource();
  ~CameraFrameSource() override;

  [[nodiscard]] bool isAvailable() const override;
  void start() override;
  QCoro::Task<> stop() override;
  [[nodiscard]] bool isActive() const override;

  // The module's file, beside the executable.
  [[nodiscard]] static QString modulePath();
  // Whether the module was found and gave a feed.
  [[nodiscard]] bool hasFeed() const { return _feed != nullptr; }

 private:
  std::unique_ptr<CameraFeed> _feed;
};

}  // namespace zelk::screens
