#pragma once

#include <QString>

namespace zelk::ui {

// The file of a shipped asset, named from the assets folder up ("assets/images/logo.svg").
// The assets sit beside the executable; a test binary, which runs from its own folder, finds
// them in the build's assets folder (ZELK_BINARY_DIR) or the source tree (ZELK_SOURCE_DIR).
// When none holds the file, the path beside the executable, so callers report that one.
[[nodiscard]] QString assetPath(const QString& relative);

}  // namespace zelk::ui
