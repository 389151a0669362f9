#include "v2ray_desktop_client/parser/shadow_socks_url.h"

#include "v2ray_desktop_client/parser/link_reading.h"
#include "v2ray_desktop_client/utils/text_codec.h"

#include <stdexcept>

namespace zelk::v2ray {

namespace {

[[noreturn]] void invalid() { throw std::invalid_argument("url is invalid"); }

constexpr std::string_view kScheme = "ss://";

// Base64 of method:password (standard or URL-safe, "=" optional); otherwise the plain form
// method:password, percent-encoded, as the newer ciphers are written. Text that is neither
// keeps the defaults.
void readUserInfo(const std::string& userInfo, std::string& method, std::string& password) {
  auto text = decodeBase64Padded(userInfo);
  if (text && !isValidUtf8(*text)) {
    return;
  }
  if (!text) {
    text = percentDecode(userInfo, false);
    if (!text || text->find(':') == std::string::npos) {
      return;
    }
  }
  const auto colon = text->find(':');
  method = text->substr(0, colon);
  if (colon != std::string::npos) {
    password = text->substr(colon + 1);
  }
}

}  // namespace

ShadowSocksURL::ShadowSocksURL(QString url) : V2RayURL(url) {
  if (!url.startsWith(QLatin1String(kScheme.data()))) {
    invalid();
  }
  const auto text = url.toStdString();
  const auto body = std::string_view(text).substr(kScheme.size());
  const auto end = body.find_first_of("?#");
  const auto encoded = body.substr(0, end);
  if (encoded.find('@') == std::string_view::npos) {
    _readWholeForm(encoded, end == std::string_view::npos ? std::string_view{} : body.substr(end));
  } else {
    _uri = LinkUri::parse(text);
    // An "@" past the authority leaves no user-info: the text before it is no host.
    if (!_uri.hasUserInfo) {
      invalid();
    }
    if (!_uri.userInfo.empty()) {
      readUserInfo(_uri.userInfo, _method, _password);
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

// ss://<Base64 of method:password@host:port>[?query][#remark]: the older form, where the
// password may hold any character, so the last "@" ends it.
void ShadowSocksURL::_readWholeForm(std::string_view encoded, std::string_view tail) {
  const auto decoded = decodeBase64Padded(encoded);
  if (!decoded || !isValidUtf8(*decoded)) {
    invalid();
  }
  const auto at = decoded->rfind('@');
  if (at == std::string::npos) {
    invalid();
  }
  const auto credentials = decoded->substr(0, at);
  const auto colon = credentials.find(':');
  const auto hostPort = decoded->substr(at + 1);
  if (colon == std::string::npos || colon == 0 || hostPort.find_first_of("/?#") != std::string::npos) {
    invalid();
  }
  _uri = LinkUri::parse(std::string(kScheme) + hostPort + std::string(tail));
  _method = credentials.substr(0, colon);
  _password = credentials.substr(colon + 1);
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
  outbound["settings"] = Json{{"servers", Json::array({std::move(server)})}};
  appendStreamAndMux(outbound);
  return outbound;
}

}  // namespace zelk::v2ray
