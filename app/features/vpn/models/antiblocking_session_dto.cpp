/*
 * Turns the JSON object of a session answer into a flat record and writes the record back under
 * the same keys. Both directions name the keys by hand, so a new field has to be added to fromJson
 * and toJson alike. Reading goes through recordFields, and its exceptions pass on to the caller.
 */
#include "app/features/vpn/models/antiblocking_session_dto.h"

namespace zelk::vpn {

using shared::orNull;

AntiblockingSessionDTO AntiblockingSessionDTO::fromJson(const Json& json) {
  const auto fields = recordFields(json);
  AntiblockingSessionDTO dto;
  dto.sessionId = fields.requiredText("session_id");
  dto.mode = fields.requiredText("mode");
  dto.relayDomain = fields.requiredText("relay_domain");
  dto.relayIp = fields.optionalText("relay_ip");
  dto.tlsSni = fields.requiredText("tls_sni");
  dto.relayPort = fields.requiredTruncatedInteger64("relay_port");
  dto.userUuid = fields.requiredText("user_uuid");
  dto.realityPublicKey = fields.requiredText("reality_public_key");
  dto.realityShortId = fields.requiredText("reality_short_id");
  dto.flow = fields.requiredText("flow");
  dto.fingerprint = fields.requiredText("fingerprint");
  dto.spiderX = fields.optionalText("spider_x");
  dto.exitId = fields.requiredText("exit_id");
  dto.routing = fields.requiredText("routing");
  // This key is looked up directly because its kind is open: a number or a text is copied as it
  // stands. A missing key and an explicit null both end as null.
  const auto expires = json.find("expires_at");
  dto.expiresAt = expires == json.end() ? Json(nullptr) : *expires;
  return dto;
}

Json AntiblockingSessionDTO::toJson() const {
  // An ordered_json keeps keys in the order of their first assignment, so moving a line here
  // changes the written order.
  Json json = Json::object();
  json["session_id"] = Json(sessionId.toStdString());
  json["mode"] = Json(mode.toStdString());
  json["relay_domain"] = Json(relayDomain.toStdString());
  json["relay_ip"] = orNull(relayIp);
  json["tls_sni"] = Json(tlsSni.toStdString());
  json["relay_port"] = relayPort;
  json["user_uuid"] = Json(userUuid.toStdString());
  json["reality_public_key"] = Json(realityPublicKey.toStdString());
  json["reality_short_id"] = Json(realityShortId.toStdString());
  json["flow"] = Json(flow.toStdString());
  json["fingerprint"] = Json(fingerprint.toStdString());
  json["spider_x"] = orNull(spiderX);
  json["exit_id"] = Json(exitId.toStdString());
  json["routing"] = Json(routing.toStdString());
  json["expires_at"] = expiresAt;
  return json;
}

}  // namespace zelk::vpn
