#pragma once

#include <QString>

namespace zelk::assets {

// The files the application ships under "assets/", named by keys such as
// "assets/icons/flags/germany.svg". They sit in the folder given to setRoot(), else in the
// folder named by the environment variable ZELK_ASSET_ROOT (the tests point it at the build's
// assets), else beside the executable.
class AssetBundle {
 public:
  // The folder that holds "assets/"; an empty text restores the default.
  static void setRoot(const QString& directory);
  [[nodiscard]] static QString root();

  // The file of a key, or the empty text for a key that could leave the assets folder (not
  // under "assets/", absolute, with a ".." segment or a backslash): parts of some keys come
  // from the backend.
  [[nodiscard]] static QString filePath(const QString& key);
  [[nodiscard]] static bool exists(const QString& key);
  [[nodiscard]] static bool isSafeKey(const QString& key);
};

}  // namespace zelk::assets
