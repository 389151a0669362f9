#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace zelk::screens {

// The default camera as the camera module gives it. The module carries Qt Multimedia and all
// it links (the sound server's client, codecs), loaded when a scanner first opens, so the
// application maps no camera stack it may never use. Plain C++ with callbacks: no
// meta-objects cross the module's boundary.
class CameraFeed {
 public:
  struct Callbacks {
    std::function<void(const QImage&)> frame;
    std::function<void(const QString& reason)> failed;
  };

  virtual ~CameraFeed() = default;

  [[nodiscard]] virtual bool isAvailable() const = 0;
  // Frames follow; failed() when there is no camera or it fails.
  virtual void start() = 0;
  // Stops at once; frames already queued are dropped.
  virtual void stop() = 0;
  [[nodiscard]] virtual bool isActive() const = 0;
};

// The module's entry point: a new feed, owned by the caller, calling back on the thread that
// made it.
using CreateCameraFeed = CameraFeed* (*)(CameraFeed::Callbacks callbacks);
inline constexpr char kCreateCameraFeed[] = "zelk_create_camera_feed";

}  // namespace zelk::screens
