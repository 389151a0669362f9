#pragma once

#include "app/screens/devices/qr_frame_source.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>

namespace zelk::screens {

// Reads QR codes from a source's frames: each frame as it is and inverted (our own codes are
// light on dark), off the UI thread, one frame at a time; frames that come meanwhile are
// dropped, so a slow decode never queues the camera up. Each text read is announced once per
// frame on the UI thread.
class QrFrameReader : public QObject {
  Q_OBJECT

 public:
  explicit QrFrameReader(QrFrameSource* source, QObject* parent = nullptr);
  ~QrFrameReader() override;

  // Frames larger than this on their longer side are scaled down before decoding.
  static constexpr int kMaxDecodeSide = 1280;

  [[nodiscard]] bool isBusy() const { return _busy; }
  // How many frames were decoded (tests and figures).
  [[nodiscard]] int decodedFrames() const { return _decoded; }

 Q_SIGNALS:
  void detected(const QString& text);

 private:
  void _onFrame(const QImage& image);

  QPointer<QrFrameSource> _source;
  bool _busy = false;
  int _decoded = 0;
};

}  // namespace zelk::screens
