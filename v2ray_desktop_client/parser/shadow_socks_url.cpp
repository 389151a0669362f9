#include "v2ray_desktop_client/parser/shadow_socks_url.h"

#include "v2ray_desktop_client/parser/link_reading.h"
#include "v2ray_desktop_client/utils/text_codec.h"

namespace zelk::v2ray {

ShadowSocksURL::ShadowSocksURL(QString url) : V2RayURL(url), _uri(parseLinkOf(url, "ss://")) {
  if (!_uri.userInfo.empty()) {
    // A user-info that does not decode keeps the defaults; the link still stands.
    const auto decoded = decodeBase64Padded(_uri.userInfo);
    if (decoded && isValidUtf8(*decoded)) {
      const auto colon = decoded->find(':');
      _method = decoded->substr(0, colon);
      if (colon != std::string::npos) {
        _password = decoded->substr(colon + 1);
      }
    }
  }
  if (!_uri.query.empty()) {
    const auto host = populateTransportSettings(transportFromQuery(_uri));
    TlsOptions tls;
    tls.alpn = _uri.queryValue("alpn");
    tls.serverName = _uri.queryValue("sni").value_or(host);
    tls.security = _uri.queryValue("security").value_or("");
    populateTlsSettings(tls);
  }
}

Json ShadowSocksURL::outbound1() const {
  Json server = Json::object();
  server["address"] = _uri.host;
  server["method"] = _method;
  server["ota"] = false;
  server["password"] = _password;
  server["port"] = port();
  server["level"] = 8;
  server["email"] = nullptr;
  server["flow"] = nullptr;
  server["ivCheck"] = nullptr;
  server["users"] = nullptr;
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "shadowsocks";
  outbound["settings"] = Json{{"servers", Json::array({server})}};
  appendStreamAndMux(outbound);
  return outbound;
}

}  // namespace zelk::v2ray
