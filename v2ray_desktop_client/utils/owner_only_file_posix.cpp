/*
 * Writes through QSaveFile, which fills a temporary file and puts it in the path's place only when
 * commit succeeds.
 */
#include "v2ray_desktop_client/utils/owner_only_file.h"

#include <QSaveFile>

namespace zelk::v2ray {

std::optional<QString> OwnerOnlyFile::write(const QString& path, const QByteArray& content) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return file.errorString();
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // A short write returns before commit, so the old file stays.
  if (file.write(content) != content.size() || !file.commit()) {
    return file.errorString();
  }
  return std::nullopt;
}

}  // namespace zelk::v2ray
