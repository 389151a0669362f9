/*
 * Encodes the allowlist for the method channel, turning each domain into UTF-8 text and keeping
 * their order.
 */
#include "plugin/app/allowlist.h"

namespace zelk::plugin {

channels::EncodableMap Allowlist::toMap() const {
  channels::EncodableList list;
  for (const auto& domain : domains) {
    list.emplace_back(domain.toStdString());
  }
  return channels::EncodableMap{{channels::EncodableValue("domains"), channels::EncodableValue(std::move(list))}};
}

}  // namespace zelk::plugin
