#include "v2ray_desktop_client/parser/trojan_url.h"

#include "v2ray_desktop_client/parser/link_reading.h"

namespace zelk::v2ray {

TrojanURL::TrojanURL(QString url) : V2RayURL(url), _uri(parseLinkOf(url, "trojan://")) {
  TlsOptions tls;
  tls.fingerprint = "randomized";
  if (_uri.query.empty()) {
    tls.serverName = "";
    tls.security = "tls";
    populateTlsSettings(tls);
    return;
  }
  const auto host = populateTransportSettings(transportFromQuery(_uri));
  tls.alpn = _uri.queryValue("alpn");
  tls.serverName = _uri.queryValue("sni").value_or(host);
  tls.security = _uri.queryValue("security").value_or("tls");
  populateTlsSettings(tls);
  _flow = _uri.queryValue("flow").value_or("");
}

Json TrojanURL::outbound1() const {
  Json server = Json::object();
  server["address"] = _uri.host;
  server["method"] = "chacha20-poly1305";
  server["ota"] = false;
  server["password"] = _uri.userInfo;
  server["port"] = port();
  server["level"] = 8;
  server["email"] = nullptr;
  server["flow"] = _flow;
  server["ivCheck"] = nullptr;
  server["users"] = nullptr;
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "trojan";
  outbound["settings"] = Json{{"servers", Json::array({std::move(server)})}};
  appendStreamAndMux(outbound);
  return outbound;
}

}  // namespace zelk::v2ray
