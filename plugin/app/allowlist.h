#pragma once

#include "foundation/channels/encodable_value.h"

#include <QStringList>

namespace zelk::plugin {

// The domains the outside service still lets through while its block mode is on.
struct Allowlist {
  QStringList domains;

  // {"domains": [...]}
  [[nodiscard]] channels::EncodableMap toMap() const;

  bool operator==(const Allowlist&) const = default;
};

}  // namespace zelk::plugin
