#pragma once

#include "app/features/vpn/models/vless_reality_config.h"

#include <QString>

namespace zelk::vpn {

// Writes the vless link of a session's VLESS and Reality settings.
class VlessUriBuilder {
 public:
  // "vless://<uuid>@<host>:<port>?type=tcp&security=reality&encryption=none&pbk=..&sid=..&sni=..
  // &fp=..[&flow=..][&spx=..]#VeviDAD", keys and values encoded as URI components. An IPv6
  // host is written in brackets.
  [[nodiscard]] static QString build(const VlessRealityConfig& config);

  // Letters, digits and - _ . ! ~ * ' ( ) stay; everything else becomes %XX of its UTF-8
  // bytes, upper-case.
  [[nodiscard]] static QString encodeComponent(const QString& text);

  VlessUriBuilder() = delete;
};

}  // namespace zelk::vpn
