/*
 * Delivers camera frames as images through Qt's capture session. The camera is created on the
 * first start and kept for later ones, frames arrive through the video sink, and failures are
 * reported through the unavailable signal.
 */
#include "app/screens/camera_frame_source.h"

#include <QLoggingCategory>
#include <QMediaDevices>
#include <QVideoFrame>

namespace zelk::screens {

Q_LOGGING_CATEGORY(lcCamera, "zelk.screens.camera")

std::unique_ptr<QrFrameSource> QrFrameSource::camera() { return std::make_unique<CameraFrameSource>(); }

CameraFrameSource::CameraFrameSource() {
  _session.setVideoSink(&_sink);
  connect(&_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) { _onFrame(f); });
}

CameraFrameSource::~CameraFrameSource() {
  if (_camera) {
    _camera->stop();
  }
}

bool CameraFrameSource::isAvailable() const { return !QMediaDevices::videoInputs().isEmpty(); }

void CameraFrameSource::start() {
  if (!isAvailable()) {
    Q_EMIT unavailable(QStringLiteral("No camera"));
    return;
  }
  if (!_camera) {
    _camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    _session.setCamera(_camera.get());
    connect(_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
      if (error == QCamera::NoError || _reportedFailure) {
        return;
      }
      // Set before stop so that further errors, including any raised while stopping, are not
      // reported again; the next start clears it.
      _reportedFailure = true;
      qCWarning(lcCamera) << "Camera failed:" << text;
      _camera->stop();
      Q_EMIT unavailable(text);
    });
  }
  _reportedFailure = false;
  _camera->start();
}

QCoro::Task<> CameraFrameSource::stop() {
  if (_camera) {
    // QCamera stops synchronously; frames already queued are dropped by isActive().
    _camera->stop();
  }
  // Nothing is awaited, so the camera has already been told to stop when the task completes.
  co_return;
}

bool CameraFrameSource::isActive() const { return _camera && _camera->isActive(); }

void CameraFrameSource::_onFrame(const QVideoFrame& frame) {
  if (!isActive() || !frame.isValid()) {
    return;
  }
  // The parameter hides the signal of the same name, hence the explicit this.
  Q_EMIT this->frame(frame.toImage());
}

}  // namespace zelk::screens
