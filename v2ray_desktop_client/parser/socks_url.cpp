#include "v2ray_desktop_client/parser/socks_url.h"

#include "v2ray_desktop_client/parser/link_reading.h"
#include "v2ray_desktop_client/utils/text_codec.h"

#include <stdexcept>

namespace zelk::v2ray {

SocksURL::SocksURL(QString url) : V2RayURL(url), _uri(parseLinkOf(url, "socks://")) {
  if (_uri.userInfo.empty()) {
    return;
  }
  const auto decoded = decodeBase64(_uri.userInfo);
  if (!decoded || !isValidUtf8(*decoded)) {
    throw std::invalid_argument("url is invalid");
  }
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) {
    throw std::invalid_argument("url is invalid");
  }
  _username = decoded->substr(0, colon);
  _password = decoded->substr(colon + 1);
}

Json SocksURL::outbound1() const {
  Json user = Json::object();
  user["level"] = 8;
  user["user"] = textOrNull(_username);
  user["pass"] = textOrNull(_password);
  Json server = Json::object();
  server["address"] = _uri.host;
  server["level"] = 8;
  server["method"] = "chacha20-poly1305";
  server["ota"] = false;
  server["password"] = "";
  server["port"] = port();
  server["users"] = Json::array({std::move(user)});
  Json outbound = Json::object();
  outbound["protocol"] = "socks";
  outbound["settings"] = Json{{"servers", Json::array({std::move(server)})}};
  outbound["streamSettings"] = streamSetting();
  outbound["tag"] = "proxy";
  outbound["mux"] = Json{{"concurrency", 8}, {"enabled", false}};
  return outbound;
}

}  // namespace zelk::v2ray
