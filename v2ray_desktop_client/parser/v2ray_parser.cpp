#include "v2ray_desktop_client/parser/v2ray_parser.h"

#include "v2ray_desktop_client/errors/v2ray_parser_error.h"
#include "v2ray_desktop_client/parser/shadow_socks_url.h"
#include "v2ray_desktop_client/parser/socks_url.h"
#include "v2ray_desktop_client/parser/trojan_url.h"
#include "v2ray_desktop_client/parser/vless_url.h"
#include "v2ray_desktop_client/parser/vmess_url.h"

#include <stdexcept>

namespace zelk::v2ray {

namespace {

std::unique_ptr<V2RayURL> makeLink(const QString& link) {
  if (link.startsWith(QLatin1String("vmess://"))) {
    return std::make_unique<VmessURL>(link);
  }
  if (link.startsWith(QLatin1String("vless://"))) {
    return std::make_unique<VlessURL>(link);
  }
  if (link.startsWith(QLatin1String("trojan://"))) {
    return std::make_unique<TrojanURL>(link);
  }
  if (link.startsWith(QLatin1String("ss://"))) {
    return std::make_unique<ShadowSocksURL>(link);
  }
  if (link.startsWith(QLatin1String("socks://"))) {
    return std::make_unique<SocksURL>(link);
  }
  throw V2rayParserError(V2rayParserErrorType::parseURI);
}

}  // namespace

void V2rayParser::parseNow(const QString& link) {
  std::unique_ptr<V2RayURL> parsed;
  try {
    parsed = makeLink(link);
  } catch (const V2rayParserError&) {
    throw;
  } catch (const std::exception&) {
    throw V2rayParserError(V2rayParserErrorType::parseURI);
  }
  _link = std::move(parsed);
}

QCoro::Task<> V2rayParser::parse(QString link) {
  parseNow(link);
  co_return;
}

QString V2rayParser::json() const {
  if (!_link) {
    throw std::logic_error("No URL has been parsed. Call parse() first.");
  }
  return _link->getFullConfiguration();
}

}  // namespace zelk::v2ray
