/*
 * Turns a chosen server into a backend session and then into the configuration for the tunnel.
 * createSession settles which route options may be combined, sends one request and maps the
 * answer; the session and raw data it returns are the input of buildForRealService, which makes no
 * backend call of its own. Failures that createSession catches come back as alternatives of
 * SessionResult, so a caller branches on the type. The helpers in the unnamed namespace make the
 * multihop decision and cut addresses down to the part the configuration needs.
 */
#include "app/features/vpn/bloc/connect_steps.h"

#include "app/core/services/logger.h"
#include "app/features/vpn/models/antiblocking_session_dto.h"
#include "app/features/vpn/models/session_mapper.h"
#include "foundation/i18n/translator.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace zelk::vpn {

namespace {
// An empty string counts as not chosen, the same as an absent value.
bool present(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// When error is set the request must not be sent. A plan with neither error nor hopConfig stands
// for a plain connection to one server.
struct MultihopPlan {
  // The server the request is addressed to. With multihop active this is the entry server, and the
  // real exit travels only inside hopConfig.
  QString exitId;
  std::optional<Json> hopConfig;
  std::optional<QString> error;
};

MultihopPlan planMultihop(const multihop::MultihopSelection& selection, const servers::Server& server) {
  const bool active = selection.enabled && present(selection.entryId) && present(selection.exitId);
  // Multihop switched on with an incomplete selection is an error, not a quiet fall back to one
  // server. The entry is asked for first, so when both ids are missing the message is the one
  // about the entry.
  if (selection.enabled && !active) {
    const auto key = present(selection.entryId) ? QStringLiteral("multihop.select_exit")
                                                : QStringLiteral("multihop.select_entry");
    return {server.id, std::nullopt, i18n::Translator::instance().tr(key)};
  }
  if (!active) {
    return {server.id, std::nullopt, std::nullopt};
  }
  // The middle server is optional. Entry A, middle B and exit C give exitId A and a "3-hop" object
  // with all three ids; without B the type is "2-hop" and the middle_id key is left out.
  const bool threeHop = present(selection.middleId);
  Json hop = Json::object();
  hop["type"] = threeHop ? "3-hop" : "2-hop";
  hop["protocol"] = "hysteria2";
  hop["entry_id"] = selection.entryId->toStdString();
  hop["exit_id"] = selection.exitId->toStdString();
  if (threeHop) {
    hop["middle_id"] = selection.middleId->toStdString();
  }
  return {*selection.entryId, hop, std::nullopt};
}

QString assignedAddress(QString address) {
  address = address.trimmed();
  if (const auto slash = address.indexOf(QLatin1Char('/')); slash > 0) {
    address = address.left(slash).trimmed();
  }
  return address;
}

QString hostOf(const QString& endpoint) {
  // Searches from the end so that only the port goes: "[::1]:443" gives "[::1]". Without a colon
  // the endpoint is returned unchanged.
  const auto colon = endpoint.lastIndexOf(QLatin1Char(':'));
  return colon > 0 ? endpoint.left(colon) : endpoint;
}
}  // namespace

BackendConnectSteps::BackendConnectSteps(std::shared_ptr<api::SessionApiMixin> api,
                                         std::shared_ptr<multihop::MultihopRepository> multihop,
                                         app::AppConfig config, AntiBlockingLookup antiBlocking)
    : _api(std::move(api)),
      _multihop(std::move(multihop)),
      _config(std::move(config)),
      _antiBlockingLookup(std::move(antiBlocking)) {}

QString BackendConnectSteps::publicKey() {
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

QCoro::Task<bool> BackendConnectSteps::_antiBlockingActive() {
  // The service is looked up on first use and kept. A lookup that yields null is not remembered,
  // so the next call tries again; until one succeeds the setting counts as off.
  if (!_antiBlocking && _antiBlockingLookup) {
    _antiBlocking = _antiBlockingLookup();
  }
  if (!_antiBlocking) {
    co_return false;
  }
  co_return co_await _antiBlocking->getAntiBlockingEnabled();
}

QCoro::Task<ConnectSteps::SessionResult> BackendConnectSteps::createSession(QString code, QString peerPublicKey,
                                                                            servers::Server server, bool useTor) {
  try {
    const bool antiBlocking = co_await _antiBlockingActive();
    const auto selection = _multihop->load();
    // Only a complete selection counts as active here. An incomplete one passes both conflict
    // checks below and is turned down by planMultihop instead.
    const bool multihopActive = selection.enabled && present(selection.entryId) && present(selection.exitId);
    if (useTor && multihopActive) {
      co_return MultihopFailure{i18n::Translator::instance().tr(QStringLiteral("multihop.incompatible_with_tor"))};
    }
    if (multihopActive && antiBlocking) {
      co_return MultihopFailure{
          i18n::Translator::instance().tr(QStringLiteral("multihop.incompatible_with_adaptive"))};
    }
    const auto plan = planMultihop(_multihop->load(), server);
    if (plan.error) {
      co_return MultihopFailure{*plan.error};
    }
    api::CreateSessionRequest request;
    request.code = code;
    request.peerPublicKey = peerPublicKey;
    // Both ids take the plan's target, so with multihop they name the entry server rather than the
    // server argument.
    request.exitId = plan.exitId;
    request.serverId = plan.exitId;
    request.clientInfo = Json{{"client_type", "mobile"}, {"platform", kPlatform.toStdString()}, {"protocol_version", "v1"}};
    request.useTor = useTor;
    if (!antiBlocking) {
      request.hopConfig = plan.hopConfig;
    }
    if (antiBlocking) {
      request.antiBlocking = true;
    }
    Json answer;
    try {
      answer = co_await _api->createSession(request);
    } catch (const api::ApiException& error) {
      std::shared_ptr<const api::ApiException> copy;
      try {
        error.raise();
      } catch (const api::ApiException& same) {
        copy = std::shared_ptr<const api::ApiException>(std::current_exception(), &same);
      }
      co_return ApiFailure{copy, QString()};
    }
    // The presence check must come before the indexing below, because operator[] on a mutable JSON
    // object inserts a null for a missing key.
    if (!answer.is_object() || !answer.contains("data") || answer["data"].is_null()) {
      co_return CreationFailure{QStringLiteral("Invalid session response: missing data field"),
                                QStringLiteral("Missing data field"), QString()};
    }
    const auto& data = answer["data"];
    // A value of the wrong kind takes the outer handler: {"data": []} ends as "Failed to create
    // session", while {"data": null} was already answered above as a missing field.
    if (!data.is_object()) {
      throw std::runtime_error("session data is not an object");
    }
    try {
      auto session = SessionMapper().mapAntiblocking(AntiblockingSessionDTO::fromJson(data));
      co_return Created{std::move(session), data};
    } catch (const std::exception& error) {
      app::Logger::error(QStringLiteral("Failed to parse session data"), QString::fromUtf8(error.what()));
      co_return CreationFailure{QStringLiteral("Failed to parse session data"), QString::fromUtf8(error.what()),
                                QString()};
    }
  } catch (const std::exception& error) {
    // Receives what the inner handlers let through, such as a standard exception from reading the
    // settings or from the check on the data object.
    app::Logger::error(QStringLiteral("Unexpected error during session creation"), QString::fromUtf8(error.what()));
    co_return CreationFailure{QStringLiteral("Failed to create session"), QString::fromUtf8(error.what()), QString()};
  }
}

ConnectSteps::ConfigResult BackendConnectSteps::buildForRealService(QString accessCode, Json data,
                                                                    servers::Server server, Session session,
                                                                    bool useTor) {
  const auto endpoint = session.endpoint;
  const auto assignedIp = assignedAddress(session.assignedIp);
  const auto host = hostOf(endpoint);
  // Works on a copy, so the settings in _config keep their own server while this configuration
  // points at the session's host.
  auto shadowsocks = _config.shadowsocks;
  shadowsocks.server = host;

  const auto& reality = session.vlessReality;
  Json vless = Json::object();
  vless["uuid"] = reality.uuid.toStdString();
  vless["relay_host"] = reality.relayHost.toStdString();
  // An unknown relay address leaves the key out instead of writing an empty string.
  if (reality.relayIp) {
    vless["relay_ip"] = reality.relayIp->toStdString();
  }
  vless["relay_port"] = reality.relayPort;
  vless["tls_sni"] = reality.tlsSni.toStdString();
  vless["reality_public_key"] = reality.realityPublicKey.toStdString();
  vless["reality_short_id"] = reality.realityShortId.toStdString();
  vless["flow"] = reality.flow.toStdString();
  vless["fingerprint"] = reality.fingerprint.toStdString();
  vless["spider_x"] = reality.spiderX.toStdString();

  std::optional<QString> raw;
  static const char* const kKeys[] = {"vless_url", "config_url", "subscription_url", "proxy_url", "config", "url"};
  static const char* const kStarts[] = {"vless://", "vmess://", "trojan://", "ss://", "http://", "https://"};
  for (const char* key : kKeys) {
    if (!data.is_object() || !data.contains(key) || !data[key].is_string()) {
      continue;
    }
    const auto text = QString::fromStdString(data[key].get<std::string>()).trimmed();
    if (text.isEmpty()) {
      continue;
    }
    bool known = false;
    for (const char* start : kStarts) {
      known = known || text.startsWith(QLatin1String(start));
    }
    if (known) {
      raw = text;
      break;
    }
  }

  VpnConfig config;
  config.serverEndpoint = endpoint;
  config.assignedIp = assignedIp;
  config.dnsServers = {QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")};
  // This range covers the whole IPv4 address space.
  config.allowedIps = {QStringLiteral("0.0.0.0/0")};
  config.shadowsocks = shadowsocks.toJson();
  config.vlessReality = vless;
  config.rawConfig = raw;
  config.h2Port = 8888;
  config.useTor = useTor;
  config.host = host;
  config.serverId = server.id;
  config.sessionId = session.sessionId;
  config.accessCode = accessCode;
  config.serverCountry = server.country;
  config.serverCity = server.city;
  config.serverCountryCode = server.countryCode;
  config.serverLatencyMs = server.latency;
  return {config, assignedIp, reality.relayIp, reality.relayPort};
}

}  // namespace zelk::vpn
