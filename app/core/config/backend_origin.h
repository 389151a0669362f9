#pragma once

#include <QUrl>

namespace zelk::app {

// Where the backend lives. The built-in origin is fixed at build time; ZELK_API_ORIGIN may
// point the program elsewhere (the stand-in backend, a staging host) when it is https, or
// plain http on loopback. The configuration record reads it once, and the backend client
// and the kill switch's allowlist both take it from there.
class BackendOrigin {
 public:
  [[nodiscard]] static QUrl builtIn();
  // https anywhere, plain http only on loopback.
  [[nodiscard]] static bool isAllowed(const QUrl& url);
  // Reads the environment now; an override that is not allowed is logged and ignored.
  [[nodiscard]] static QUrl fromEnvironment();

  BackendOrigin() = delete;
};

}  // namespace zelk::app
