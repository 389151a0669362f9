// The camera module: the default camera through Qt Multimedia.
#include "app/screens/devices/camera_feed.h"

#include <QCamera>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

namespace zelk::screens {
namespace {

Q_LOGGING_CATEGORY(lcCamera, "zelk.screens.camera")

class QtCameraFeed final : public CameraFeed {
 public:
  explicit QtCameraFeed(Callbacks callbacks) : _callbacks(std::move(callbacks)) {
    _session.setVideoSink(&_sink);
    // The lambda hands each new frame to _onFrame. With the sink itself as context, the connection
    // ends when the sink is destroyed.
    QObject::connect(&_sink, &QVideoSink::videoFrameChanged, &_sink,
                     [this](const QVideoFrame& frame) { _onFrame(frame); });
  }

  ~QtCameraFeed() override {
    if (_camera) {
      _camera->stop();
    }
  }

  [[nodiscard]] bool isAvailable() const override { return !QMediaDevices::videoInputs().isEmpty(); }

  void start() override {
    // A missing camera is reported through the failed callback on each such call, since this path
    // leaves _reportedFailure alone.
    if (!isAvailable()) {
      _fail(QStringLiteral("No camera"));
      return;
    }
    // The camera is created on the first successful check and then kept, so later starts reuse the
    // device that was the default at that time.
    if (!_camera) {
      _camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
      _session.setCamera(_camera.get());
      QObject::connect(_camera.get(), &QCamera::errorOccurred, _camera.get(),
                       [this](QCamera::Error error, const QString& text) {
                         if (error == QCamera::NoError || _reportedFailure) {
                           return;
                         }
                         // Set before stop() and the callback, so that an error raised during
                         // either, or a second one after it, is not reported again until the next
                         // start().
                         _reportedFailure = true;
                         qCWarning(lcCamera) << "Camera failed:" << text;
                         _camera->stop();
                         _fail(text);
                       });
    }
    // Cleared before the camera starts, so that an error raised from within start() is still
    // reported.
    _reportedFailure = false;
    _camera->start();
  }

  void stop() override {
    if (_camera) {
      // QCamera stops synchronously; frames already queued are dropped by isActive().
      _camera->stop();
    }
  }

  [[nodiscard]] bool isActive() const override { return _camera && _camera->isActive(); }

 private:
  void _fail(const QString& reason) {
    if (_callbacks.failed) {
      _callbacks.failed(reason);
    }
  }

  void _onFrame(const QVideoFrame& frame) {
    // The callback is checked before toImage(), so no frame is converted when nobody receives it.
    if (!isActive() || !frame.isValid() || !_callbacks.frame) {
      return;
    }
    _callbacks.frame(frame.toImage());
  }

  Callbacks _callbacks;
  std::unique_ptr<QCamera> _camera;
  QMediaCaptureSession _session;
  QVideoSink _sink;
  bool _reportedFailure = false;
};

}  // namespace
}  // namespace zelk::screens

// The caller owns the returned object. C linkage keeps the exported name unmangled.
extern "C" Q_DECL_EXPORT zelk::screens::CameraFeed* zelk_create_camera_feed(
    zelk::screens::CameraFeed::Callbacks callbacks) {
  return new zelk::screens::QtCameraFeed(std::move(callbacks));
}
