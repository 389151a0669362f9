/*
 * Writes a session as a JSON object whose keys are all present whatever the session holds, an
 * absent expiry or h2 setting becoming null.
 */
#include "app/features/vpn/models/session.h"

#include "app/features/vpn/models/lenient_date_time.h"

namespace zelk::vpn {

using shared::orNull;

Json Session::toJson() const {
  // The session mapper test compares the whole dumped text, so moving or dropping a key here
  // changes what it expects.
  Json json = Json::object();
  json["session_id"] = Json(sessionId.toStdString());
  Json worker = Json::object();
  worker["endpoint"] = Json(endpoint.toStdString());
  json["assigned_worker"] = worker;
  json["assigned_ip"] = Json(assignedIp.toStdString());
  json["server_public_key"] = Json(serverPublicKey.toStdString());
  json["expires_at"] = expiresAt ? Json(LenientDateTime::format(*expiresAt).toStdString()) : Json(nullptr);
  json["server_id"] = Json(serverId.toStdString());
  json["hysteria2_tor"] = nullptr;
  json["vless_reality"] = vlessReality.toJson();
  json["h2_port"] = h2Port ? Json(*h2Port) : Json(nullptr);
  json["h2_password"] = orNull(h2Password);
  json["h2_speed_mbps"] = h2SpeedMbps ? Json(*h2SpeedMbps) : Json(nullptr);
  return json;
}

}  // namespace zelk::vpn
