#pragma once

#include "v2ray_desktop_client/parser/v2ray_url.h"

namespace zelk::v2ray {

// vmess://<Base64 of a JSON object with "add", "port", "id", "net", ...>
class VmessURL final : public V2RayURL {
 public:
  explicit VmessURL(QString url);

  [[nodiscard]] const Json& rawConfig() const { return _rawConfig; }
  [[nodiscard]] QString address() const override;
  [[nodiscard]] int port() const override { return _port; }
  [[nodiscard]] Json outbound1() const override;

 private:
  [[nodiscard]] OptText _text(const char* key) const;

  Json _rawConfig;
  int _port = 443;
  int _alterId = 0;
};

}  // namespace zelk::v2ray
