#pragma once

#include "v2ray_desktop_client/parser/link_uri.h"
#include "v2ray_desktop_client/parser/v2ray_url.h"

namespace zelk::v2ray {

// socks://[<Base64 of user:password>@]host:port#remark
class SocksURL final : public V2RayURL {
 public:
  explicit SocksURL(QString url);

  [[nodiscard]] const LinkUri& uri() const { return _uri; }
  [[nodiscard]] const OptText& username() const { return _username; }
  [[nodiscard]] const OptText& password() const { return _password; }
  [[nodiscard]] QString address() const override { return QString::fromStdString(_uri.host); }
  [[nodiscard]] int port() const override { return _uri.portOr(443); }
  [[nodiscard]] Json outbound1() const override;

 private:
  OptText _username;
  OptText _password;
  LinkUri _uri;
};

}  // namespace zelk::v2ray
