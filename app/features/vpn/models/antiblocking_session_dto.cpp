#include "app/features/vpn/models/antiblocking_session_dto.h"

namespace zelk::vpn {

using namespace json_reading;

AntiblockingSessionDTO AntiblockingSessionDTO::fromJson(const Json& json) {
  AntiblockingSessionDTO dto;
  dto.sessionId = requiredText(json, "session_id");
  dto.mode = requiredText(json, "mode");
  dto.relayDomain = requiredText(json, "relay_domain");
  dto.relayIp = optionalText(json, "relay_ip");
  dto.tlsSni = requiredText(json, "tls_sni");
  dto.relayPort = requiredInteger(json, "relay_port");
  dto.userUuid = requiredText(json, "user_uuid");
  dto.realityPublicKey = requiredText(json, "reality_public_key");
  dto.realityShortId = requiredText(json, "reality_short_id");
  dto.flow = requiredText(json, "flow");
  dto.fingerprint = requiredText(json, "fingerprint");
  dto.spiderX = optionalText(json, "spider_x");
  dto.exitId = requiredText(json, "exit_id");
  dto.routing = requiredText(json, "routing");
  const auto expires = json.find("expires_at");
  dto.expiresAt = expires == json.end() ? Json(nullptr) : *expires;
  return dto;
}

Json AntiblockingSessionDTO::toJson() const {
  Json json = Json::object();
  json["session_id"] = text(sessionId);
  json["mode"] = text(mode);
  json["relay_domain"] = text(relayDomain);
  json["relay_ip"] = optionalText(relayIp);
  json["tls_sni"] = text(tlsSni);
  json["relay_port"] = relayPort;
  json["user_uuid"] = text(userUuid);
  json["reality_public_key"] = text(realityPublicKey);
  json["reality_short_id"] = text(realityShortId);
  json["flow"] = text(flow);
  json["fingerprint"] = text(fingerprint);
  json["spider_x"] = optionalText(spiderX);
  json["exit_id"] = text(exitId);
  json["routing"] = text(routing);
  json["expires_at"] = expiresAt;
  return json;
}

}  // namespace zelk::vpn
