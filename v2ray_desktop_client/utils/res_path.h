#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zelk::v2ray {

// The directory of the running executable (the parent of its resolved path), or none.
[[nodiscard]] QCoro::Task<std::optional<QString>> geResPath();

// A program's file name on this platform: "xray.exe" on Windows, "xray" elsewhere.
[[nodiscard]] QString programFileName(const QString& program);

// The file `name` inside `directory`, joined with the platform's separator.
[[nodiscard]] QString joinPath(const QString& directory, const QString& name);

}  // namespace zelk::v2ray
