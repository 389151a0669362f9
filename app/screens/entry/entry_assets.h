#pragma once

#include <QString>

namespace zelk::screens {

// Where an asset of the entry screens lies: beside the program ("assets/..." as shipped), or,
// in a build tree, among the pictures generated at build time and the sources' assets.
[[nodiscard]] QString entryAssetPath(const QString& relative);

}  // namespace zelk::screens
