/*
 * Reads a vless link into the shared stream settings while constructing, and later turns its user,
 * server and those settings into the proxy outbound.
 */
#include "v2ray_desktop_client/parser/vless_url.h"

#include "v2ray_desktop_client/parser/link_reading.h"

namespace zelk::v2ray {

VlessURL::VlessURL(QString url) : V2RayURL(url), _uri(parseLinkOf(url, "vless://")) {
  const auto host = populateTransportSettings(transportFromQuery(_uri));
  TlsOptions tls;
  tls.alpn = _uri.queryValue("alpn");
  tls.fingerprint = _uri.queryValue("fp");
  // The fallback "" survives pruning, so this key is written even when the link lacks it; an
  // absent alpn or fp stays none and is dropped.
  tls.publicKey = _uri.queryValue("pbk").value_or("");
  tls.shortId = _uri.queryValue("sid").value_or("");
  // Without sni the transport's host is used, so the transport has to be populated first.
  tls.serverName = _uri.queryValue("sni").value_or(host);
  tls.spiderX = _uri.queryValue("spx").value_or("");
  tls.security = _uri.queryValue("security").value_or("");
  populateTlsSettings(tls);
}

Json VlessURL::outbound1() const {
  Json user = Json::object();
  user["id"] = _uri.userInfo;
  user["alterId"] = nullptr;
  user["security"] = "auto";
  user["level"] = 8;
  user["encryption"] = _uri.queryValue("encryption").value_or("none");
  user["flow"] = _uri.queryValue("flow").value_or("");
  Json server = Json::object();
  server["address"] = _uri.host;
  server["port"] = port();
  server["users"] = Json::array({std::move(user)});
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "vless";
  outbound["settings"] = Json{{"vnext", Json::array({std::move(server)})}};
  appendStreamAndMux(outbound);
  return outbound;
}

}  // namespace zelk::v2ray
