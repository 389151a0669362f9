#pragma once

#include "app/screens/qr_frame_source.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QVideoSink>

#include <memory>

namespace zelk::screens {

// The default camera: its frames through a video sink, converted to pictures. No camera, or a
// camera error, is reported as unavailable; nothing asks the user for a permission.
class CameraFrameSource final : public QrFrameSource {
 public:
  CameraFrameSource();
  ~CameraFrameSource() override;

  [[nodiscard]] bool isAvailable() const override;
  void start() override;
  QCoro::Task<> stop() override;
  [[nodiscard]] bool isActive() const override;

 private:
  void _onFrame(const QVideoFrame& frame);

  std::unique_ptr<QCamera> _camera;
  QMediaCaptureSession _session;
  QVideoSink _sink;
  bool _reportedFailure = false;
};

}  // namespace zelk::screens
