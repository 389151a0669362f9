#include "app/features/vpn/models/session.h"

#include "app/features/vpn/models/lenient_date_time.h"

namespace zelk::vpn {

using namespace json_reading;

Json Session::toJson() const {
  Json json = Json::object();
  json["session_id"] = text(sessionId);
  Json worker = Json::object();
  worker["endpoint"] = text(endpoint);
  json["assigned_worker"] = worker;
  json["assigned_ip"] = text(assignedIp);
  json["server_public_key"] = text(serverPublicKey);
  json["expires_at"] = expiresAt ? Json(LenientDateTime::format(*expiresAt).toStdString()) : Json(nullptr);
  json["server_id"] = text(serverId);
  json["hysteria2_tor"] = nullptr;
  json["vless_reality"] = vlessReality.toJson();
  json["h2_port"] = h2Port ? Json(*h2Port) : Json(nullptr);
  json["h2_password"] = optionalText(h2Password);
  json["h2_speed_mbps"] = h2SpeedMbps ? Json(*h2SpeedMbps) : Json(nullptr);
  return json;
}

}  // namespace zelk::vpn
