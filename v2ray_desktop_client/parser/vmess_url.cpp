#include "v2ray_desktop_client/parser/vmess_url.h"

#include "v2ray_desktop_client/utils/text_codec.h"

#include <algorithm>
#include <stdexcept>

namespace zelk::v2ray {

namespace {

[[noreturn]] void invalid() { throw std::invalid_argument("url is invalid"); }

constexpr long long kLargestPort = 65535;
// xray keeps the alter id in 16 bits.
constexpr long long kLargestAlterId = 65535;

// The value of a decimal integer text (an optional sign, then digits); none for other text.
// Long digit runs stop growing at a cap far past every range, so they never overflow.
std::optional<long long> parseDecimal(const std::string& text) {
  constexpr long long kCap = 1'000'000'000'000'000;
  std::size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (start == text.size() || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  long long value = 0;
  for (auto i = start; i < text.size(); ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kCap);
  }
  return text[0] == '-' ? -value : value;
}

// A number the link names must fit its field; a value that is no integer (a fraction, other
// text, another type) takes the fallback.
int fieldValue(const Json& config, const char* key, long long largest, int fallback) {
  const auto it = config.find(key);
  if (it == config.end()) {
    return fallback;
  }
  const auto inRange = [largest](auto value) { return value >= 0 && value <= largest; };
  if (it->is_number_unsigned()) {
    if (it->get<unsigned long long>() > static_cast<unsigned long long>(largest)) {
      invalid();
    }
    return it->get<int>();
  }
  if (it->is_number_integer() || it->is_string()) {
    const auto value = it->is_string() ? parseDecimal(it->get<std::string>()) : it->get<long long>();
    if (!value) {
      return fallback;
    }
    if (!inRange(*value)) {
      invalid();
    }
    return static_cast<int>(*value);
  }
  if (it->is_number_float() && !inRange(it->get<double>())) {
    invalid();
  }
  return fallback;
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
  for (const char* key : {"type", "host", "path", "fp", "alpn", "add", "id", "scy", "tls"}) {
    (void)_text(key);
  }
  _port = fieldValue(_rawConfig, "port", kLargestPort, 443);
  _alterId = fieldValue(_rawConfig, "aid", kLargestAlterId, 0);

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

  // Links of plain servers say "" or "none"; TLS towards them could never connect.
  if (_text("tls") != "tls") {
    return;
  }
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

Json VmessURL::outbound1() const {
  const auto security = _text("scy");
  Json user = Json::object();
  user["id"] = _text("id").value_or("");
  user["alterId"] = _alterId;
  user["security"] = (security && !security->empty()) ? *security : std::string("auto");
  user["level"] = 8;
  user["encryption"] = "";
  user["flow"] = "";
  Json server = Json::object();
  server["address"] = _text("add").value_or("");
  server["port"] = _port;
  server["users"] = Json::array({std::move(user)});
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "vmess";
  outbound["settings"] = Json{{"vnext", Json::array({std::move(server)})}};
  appendStreamAndMux(outbound);
  return outbound;
}

}  // namespace zelk::v2ray
