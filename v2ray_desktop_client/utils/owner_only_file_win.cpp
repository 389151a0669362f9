/*
 * Adapts Qt types to the Win32 writer: the path becomes a native wide string, the content a view
 * of its bytes without a copy.
 */
#include "v2ray_desktop_client/utils/owner_only_file.h"

#include "v2ray_desktop_client/utils/owner_only_write_win.h"

#include <QDir>

namespace zelk::v2ray {

std::optional<QString> OwnerOnlyFile::write(const QString& path, const QByteArray& content) {
  const auto error = win::writeOwnerOnlyFile(QDir::toNativeSeparators(path).toStdWString(),
                                             std::string_view(content.constData(), std::size_t(content.size())));
  if (error) {
    return QString::fromStdString(*error);
  }
  return std::nullopt;
}

}  // namespace zelk::v2ray
