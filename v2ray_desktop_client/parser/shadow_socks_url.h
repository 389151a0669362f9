#pragma once

#include "v2ray_desktop_client/parser/link_uri.h"
#include "v2ray_desktop_client/parser/v2ray_url.h"

namespace zelk::v2ray {

// ss://<Base64 of method:password, or method:password percent-encoded>@host:port[?query]#remark,
// or ss://<Base64 of method:password@host:port>[?query]#remark.
class ShadowSocksURL final : public V2RayURL {
 public:
  explicit ShadowSocksURL(QString url);

  [[nodiscard]] const LinkUri& uri() const { return _uri; }
  [[nodiscard]] const std::string& method() const { return _method; }
  [[nodiscard]] const std::string& password() const { return _password; }
  [[nodiscard]] QString address() const override { return QString::fromStdString(_uri.host); }
  [[nodiscard]] int port() const override { return _uri.portOr(443); }
  [[nodiscard]] Json outbound1() const override;

 private:
  void _readWholeForm(std::string_view encoded, std::string_view tail);

  LinkUri _uri;
  std::string _method = "none";
  std::string _password;
};

}  // namespace zelk::v2ray
