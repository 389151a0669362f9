#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zelk::screens {

// Where the scanner's pictures come from: the camera, or in tests pictures handed in. A source
// is made stopped; start() asks for frames and stop() ends them. Frames come as signals on the
// UI thread; a source that cannot give any (no camera, or the camera failed) says so once
// through unavailable() and stays stopped until started again.
class QrFrameSource : public QObject {
  Q_OBJECT

 public:
  using Factory = std::function<std::unique_ptr<QrFrameSource>()>;

  ~QrFrameSource() override = default;

  // Whether the machine has a camera at all. Asked once per scanner screen.
  [[nodiscard]] virtual bool isAvailable() const = 0;
  virtual void start() = 0;
  // Completes once no more frames come.
  virtual QCoro::Task<> stop() = 0;
  [[nodiscard]] virtual bool isActive() const = 0;

  // The camera, through Qt Multimedia.
  [[nodiscard]] static std::unique_ptr<QrFrameSource> camera();

 Q_SIGNALS:
  void frame(const QImage& image);
  void unavailable(const QString& reason);
};

}  // namespace zelk::screens
