/*
 * Feeds the scanner with images from a camera feed that a separately loaded library creates. The
 * constructor asks that library for the feed and gives it two callbacks, which turn images and
 * failures into signals. The other methods forward to the feed, and without one only start()
 * reports anything.
 */
#include "app/screens/devices/camera_frame_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

namespace zelk::screens {
namespace {

Q_LOGGING_CATEGORY(lcCameraSource, "zelk.screens.camera")

#if defined(Q_OS_WIN)
constexpr auto kModuleFile = "zelk_camera.dll";
#else
constexpr auto kModuleFile = "libzelk_camera.so";
#endif

// Loaded once and kept for the life of the process: feeds made by it may live until exit.
struct Module {
  QLibrary* library = nullptr;
  CreateCameraFeed create = nullptr;
};

const Module& module() {
  // A static local runs once, at the first source made, and a failed lookup is kept too: later
  // sources get the same null create without another try.
  static const Module loaded = [] {
    Module m;
    m.library = new QLibrary(CameraFrameSource::modulePath());
    m.create = reinterpret_cast<CreateCameraFeed>(m.library->resolve(kCreateCameraFeed));
    if (!m.create) {
      qCWarning(lcCameraSource) << "No camera module:" << m.library->errorString();
    }
    return m;
  }();
  return loaded;
}

}  // namespace

std::unique_ptr<QrFrameSource> QrFrameSource::camera() { return std::make_unique<CameraFrameSource>(); }

QString CameraFrameSource::modulePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kModuleFile));
}

CameraFrameSource::CameraFrameSource() {
  if (const CreateCameraFeed create = module().create) {
    // Both callbacks hold this. As a member, _feed is destroyed before the base class whose
    // signals they emit.
    _feed.reset(create({[this](const QImage& image) { Q_EMIT frame(image); },
                        [this](const QString& reason) { Q_EMIT unavailable(reason); }}));
  }
}

CameraFrameSource::~CameraFrameSource() = default;

bool CameraFrameSource::isAvailable() const { return _feed && _feed->isAvailable(); }

void CameraFrameSource::start() {
  if (!_feed) {
    Q_EMIT unavailable(QStringLiteral("No camera"));
    return;
  }
  _feed->start();
}

QCoro::Task<> CameraFrameSource::stop() {
  if (_feed) {
    _feed->stop();
  }
  co_return;
}

bool CameraFrameSource::isActive() const { return _feed && _feed->isActive(); }

}  // namespace zelk::screens
