/*
 * Reads proxy links in two steps: one function checks the prefix and parses, the other picks
 * transport settings from the parsed query.
 */
#include "v2ray_desktop_client/parser/link_reading.h"

#include <stdexcept>

namespace zelk::v2ray {

TransportOptions transportFromQuery(const LinkUri& uri) {
  TransportOptions options;
  options.headerType = uri.queryValue("headerType");
  options.host = uri.queryValue("host");
  options.key = uri.queryValue("key");
  options.mode = uri.queryValue("mode");
  options.path = uri.queryValue("path");
  options.quicSecurity = uri.queryValue("quicSecurity");
  options.seed = uri.queryValue("seed");
  options.serviceName = uri.queryValue("serviceName");
  // Only a missing key gives "tcp"; a link with "type=" yields an empty transport.
  options.transport = uri.queryValue("type").value_or("tcp");
  return options;
}

LinkUri parseLinkOf(const QString& url, const char* prefix) {
  if (!url.startsWith(QLatin1String(prefix))) {
    throw std::invalid_argument("url is invalid");
  }
  return LinkUri::parse(url.toStdString());
}

}  // namespace zelk::v2ray
