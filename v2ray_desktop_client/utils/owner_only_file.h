#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelk::v2ray {

// Writes a file that only the current user can read, through a temporary file so a failed
// write leaves the old content. The access rule is on the file before its first byte.
class OwnerOnlyFile {
 public:
  // None on success, else what went wrong.
  [[nodiscard]] static std::optional<QString> write(const QString& path, const QByteArray& content);

  OwnerOnlyFile() = delete;
};

}  // namespace zelk::v2ray
