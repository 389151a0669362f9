/*
 * Rewrites the DNS rules of a sing-box template to match the server in an xray configuration. Both
 * texts are parsed, serverDomain picks a domain from the outbounds, and rewriteTunTemplate filters
 * the old domain rules and puts a new one in front if there is a domain. Ordered JSON keeps the
 * other keys in the order they had. Unusable input leaves as an exception, while a template
 * without DNS rules gives an empty result.
 */
#include "v2ray_desktop_client/utils/tun_template.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace zelk::v2ray {

namespace {

using Json = nlohmann::ordered_json;

// Used both to find old rules and to write the new one, so a second rewrite replaces the rule of
// the first instead of adding to it.
constexpr const char* kLocalServer = "local_local";

bool isDottedQuad(const std::string& text) {
  int groups = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++digits;
    }
    if (digits < 1 || digits > 3) {
      return false;
    }
    ++groups;
    if (i == text.size()) {
      return groups == 4;
    }
    if (text[i] != '.' || groups == 4) {
      return false;
    }
    ++i;
  }
}

Json parseObject(const std::string& text, const char* what) {
  auto value = Json::parse(text);
  if (!value.is_object()) {
    throw std::runtime_error(std::string(what) + " is not a JSON object");
  }
  return value;
}

// Only the first entry of the list counts. An address that is not a string makes get() throw,
// which ends the whole rewrite.
std::optional<std::string> firstDomain(const Json& settings, const char* listKey) {
  const auto list = settings.find(listKey);
  if (list == settings.end() || list->is_null() || list->empty()) {
    return std::nullopt;
  }
  const auto& first = list->at(0);
  const auto address = first.find("address");
  if (address == first.end() || address->is_null()) {
    return std::nullopt;
  }
  const auto text = address->get<std::string>();
  return isDomain(text) ? std::optional(text) : std::nullopt;
}

std::optional<std::string> serverDomain(const Json& config) {
  const auto outbounds = config.find("outbounds");
  if (outbounds == config.end() || outbounds->is_null() || outbounds->empty()) {
    return std::nullopt;
  }
  // The first outbound is the fallback when none carries the tag "proxy".
  const Json* chosen = &outbounds->at(0);
  for (const auto& outbound : *outbounds) {
    if (outbound.is_object() && outbound.value("tag", Json()) == "proxy") {
      chosen = &outbound;
      break;
    }
  }
  const auto settings = chosen->find("settings");
  if (settings == chosen->end() || settings->is_null()) {
    return std::nullopt;
  }
  auto domain = firstDomain(*settings, "vnext");
  // "servers" wins over "vnext" only if it yields a domain; an IP address there leaves the "vnext"
  // domain in place.
  if (auto fromServers = firstDomain(*settings, "servers")) {
    domain = fromServers;
  }
  return domain;
}

}  // namespace

bool isDomain(const std::string& text) {
  return !text.empty() && !isDottedQuad(text) && text.find(':') == std::string::npos;
}

TunRewrite rewriteTunTemplate(const QByteArray& templateText, const QString& xrayConfig) {
  auto tun = parseObject(templateText.toStdString(), "tun.json");
  const auto config = parseObject(xrayConfig.toStdString(), "The configuration");
  // Read before the template's DNS part is looked at, so a malformed configuration throws even
  // where there is nothing to rewrite.
  const auto domain = serverDomain(config);

  const auto dns = tun.find("dns");
  if (dns == tun.end() || dns->is_null()) {
    return {};
  }
  const auto rules = dns->find("rules");
  if (rules == dns->end() || rules->is_null()) {
    return {};
  }
  if (!rules->is_array()) {
    throw std::runtime_error("\"dns\".\"rules\" of tun.json is not a list");
  }
  Json kept = Json::array();
  for (const auto& rule : *rules) {
    // Rules for the same server without a domain, or with a null one, are kept.
    const bool oldDomainRule = rule.is_object() && rule.value("server", Json()) == kLocalServer &&
                               rule.contains("domain") && !rule["domain"].is_null();
    if (!oldDomainRule) {
      kept.push_back(rule);
    }
  }
  TunRewrite result;
  if (domain) {
    Json rule = Json::object();
    rule["server"] = kLocalServer;
    rule["domain"] = Json::array({*domain});
    // In front because sing-box tries DNS rules in order, and an earlier match would decide first.
    kept.insert(kept.begin(), rule);
    result.note = QStringLiteral("[TUN] Added domain to tun.json: ") + QString::fromStdString(*domain);
  } else {
    result.note = QStringLiteral("[TUN] No domain found, removed domain rule from tun.json");
  }
  *rules = std::move(kept);
  // `rules` points into `tun`, so the dump already holds the new list; the final false leaves
  // non-ASCII letters unescaped.
  result.text = QByteArray::fromStdString(tun.dump(2, ' ', false));
  return result;
}

}  // namespace zelk::v2ray
