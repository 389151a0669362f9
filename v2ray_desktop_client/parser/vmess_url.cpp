#include "v2ray_desktop_client/parser/vmess_url.h"

#include "v2ray_desktop_client/utils/text_codec.h"

#include <algorithm>
#include <stdexcept>

namespace zelk::v2ray {

namespace {

[[noreturn]] void invalid() { throw std::invalid_argument("url is invalid"); }

std::optional<long long> parseDecimal(const std::string& text) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(text);
}

// The text form of a JSON number or text.
std::optional<std::string> textForm(const Json& value) {
  if (value.is_string()) {
    return value.get<std::string>();
  }
  if (value.is_number()) {
    return value.dump();
  }
  return std::nullopt;
}

}  // namespace

VmessURL::VmessURL(QString url) : V2RayURL(url) {
  if (!url.startsWith(QLatin1String("vmess://"))) {
    invalid();
  }
  const auto decoded = decodeBase64Padded(url.mid(8).toStdString());
  if (!decoded || !isValidUtf8(*decoded)) {
    invalid();
  }
  try {
    _rawConfig = Json::parse(*decoded);
  } catch (const Json::exception&) {
    invalid();
  }
  if (!_rawConfig.is_object()) {
    invalid();
  }
  const auto net = _rawConfig.find("net");
  if (net == _rawConfig.end() || !net->is_string()) {
    invalid();
  }
  // Every text read below must be a text when present.
  for (const char* key : {"type", "host", "path", "fp", "alpn", "add", "id", "scy"}) {
    (void)_text(key);
  }

  TransportOptions transport;
  transport.transport = net->get<std::string>();
  transport.headerType = _text("type");
  transport.host = _text("host");
  transport.path = _text("path");
  transport.key = _text("path");
  transport.mode = _text("type");
  transport.quicSecurity = _text("host");
  transport.seed = _text("path");
  transport.serviceName = _text("path");
  const auto host = populateTransportSettings(transport);

  TlsOptions tls;
  const auto fingerprint = _text("fp");
  tls.fingerprint = (fingerprint && !fingerprint->empty()) ? fingerprint : std::nullopt;
  tls.security = "tls";
  tls.alpn = _text("alpn");
  tls.serverName = host;
  populateTlsSettings(tls);
}

OptText VmessURL::_text(const char* key) const {
  const auto it = _rawConfig.find(key);
  if (it == _rawConfig.end() || it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_string()) {
    invalid();
  }
  return it->get<std::string>();
}

QString VmessURL::address() const { return QString::fromStdString(_text("add").value_or("")); }

int VmessURL::port() const {
  const auto it = _rawConfig.find("port");
  if (it == _rawConfig.end()) {
    return 443;
  }
  const auto text = textForm(*it);
  const auto value = text ? parseDecimal(*text) : std::nullopt;
  return (value && *value <= 65535) ? static_cast<int>(*value) : 443;
}

Json VmessURL::outbound1() const {
  int alterId = 0;
  if (const auto it = _rawConfig.find("aid"); it != _rawConfig.end()) {
    if (it->is_number_integer()) {
      alterId = static_cast<int>(it->get<long long>());
    } else if (it->is_string()) {
      const auto value = parseDecimal(it->get<std::string>());
      alterId = (value && *value <= 65535) ? static_cast<int>(*value) : 0;
    }
  }
  const auto security = _text("scy");
  Json user = Json::object();
  user["id"] = _text("id").value_or("");
  user["alterId"] = alterId;
  user["security"] = (security && !security->empty()) ? *security : std::string("auto");
  user["level"] = 8;
  user["encryption"] = "";
  user["flow"] = "";
  Json server = Json::object();
  server["address"] = _text("add").value_or("");
  server["port"] = port();
  server["users"] = Json::array({user});
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "vmess";
  outbound["settings"] = Json{{"vnext", Json::array({server})}};
  appendStreamAndMux(outbound);
  return outbound;
}

}  // namespace zelk::v2ray
