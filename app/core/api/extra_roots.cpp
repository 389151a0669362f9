#include "app/core/api/extra_roots.h"

#include "app/core/services/logger.h"

#include <QFile>

#include <atomic>
#include <mutex>

namespace zelk::api {

struct ExtraRoots::Source {
  QString file;
  // Named in the error when the file gives no root.
  QString name;
  std::once_flag once;
  QList<QSslCertificate> roots;
  std::atomic<bool> read = false;
};

ExtraRoots::ExtraRoots(QList<QSslCertificate> roots) {
  if (roots.isEmpty()) {
    return;
  }
  _source = std::make_shared<Source>();
  _source->roots = std::move(roots);
  std::call_once(_source->once, [] {});
  _source->read = true;
}

ExtraRoots ExtraRoots::fromFile(QString pemFile, QString name) {
  ExtraRoots extra;
  extra._source = std::make_shared<Source>();
  extra._source->file = std::move(pemFile);
  extra._source->name = std::move(name);
  return extra;
}

QList<QSslCertificate> ExtraRoots::read(const QString& pemFile) {
  QFile file(pemFile);
  if (pemFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

QList<QSslCertificate> ExtraRoots::roots() const {
  if (!_source) {
    return {};
  }
  std::call_once(_source->once, [source = _source.get()] {
    source->roots = read(source->file);
    source->read = true;
    if (source->roots.isEmpty()) {
      app::Logger::error(QStringLiteral("No certificate could be read from ") + source->name);
    }
  });
  return _source->roots;
}

bool ExtraRoots::isRead() const { return !_source || _source->read; }

}  // namespace zelk::api
