#pragma once

#include "v2ray_desktop_client/parser/link_uri.h"
#include "v2ray_desktop_client/parser/v2ray_url.h"

namespace zelk::v2ray {

// trojan://<password>@host:port[?query]#remark
class TrojanURL final : public V2RayURL {
 public:
  explicit TrojanURL(QString url);

  [[nodiscard]] const LinkUri& uri() const { return _uri; }
  [[nodiscard]] const std::string& flow() const { return _flow; }
  [[nodiscard]] QString address() const override { return QString::fromStdString(_uri.host); }
  [[nodiscard]] int port() const override { return _uri.portOr(443); }
  [[nodiscard]] Json outbound1() const override;

 private:
  std::string _flow;
  LinkUri _uri;
};

}  // namespace zelk::v2ray
