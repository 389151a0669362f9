/*
 * Declares the vless link class, which parses its link once on construction and answers address,
 * port and outbound from the parsed parts it keeps.
 */
#pragma once

#include "v2ray_desktop_client/parser/link_uri.h"
#include "v2ray_desktop_client/parser/v2ray_url.h"

namespace zelk::v2ray {

// vless://<id>@host:port?type=..&security=..#remark
class VlessURL final : public V2RayURL {
 public:
  explicit VlessURL(QString url);

  [[nodiscard]] const LinkUri& uri() const { return _uri; }
  [[nodiscard]] QString address() const override { return QString::fromStdString(_uri.host); }
  [[nodiscard]] int port() const override { return _uri.portOr(443); }
  [[nodiscard]] Json outbound1() const override;

 private:
  LinkUri _uri;
};

}  // namespace zelk::v2ray
