/*
 * Copies a create-session answer into a session, using the relay domain and port both for the
 * endpoint and for the VLESS Reality part. Only the expiry is interpreted: it may come in several
 * JSON forms, and counts of seconds go through fromSeconds. An unreadable expiry gives none,
 * whereas a number out of range throws and fails the whole mapping.
 */
#include "app/features/vpn/models/session_mapper.h"

#include "app/features/vpn/models/lenient_date_time.h"

namespace zelk::vpn {

namespace {

QDateTime fromSeconds(std::int64_t seconds) {
  auto value = LenientDateTime::fromEpochSeconds(seconds);
  if (!value) {
    throw RecordFormatError("\"expires_at\" is out of range");
  }
  return *value;
}

}  // namespace

Session SessionMapper::mapAntiblocking(const AntiblockingSessionDTO& dto) const {
  // Fields not assigned below keep their defaults: empty texts for the tunnel address and server
  // key, no h2 values.
  Session session;
  session.sessionId = dto.sessionId;
  session.endpoint = dto.relayDomain + QLatin1Char(':') + QString::number(dto.relayPort);
  session.expiresAt = convertTimestampToDateTime(dto.expiresAt);
  session.serverId = dto.exitId;
  session.vlessReality = VlessRealityConfig{
      .uuid = dto.userUuid,
      .relayHost = dto.relayDomain,
      .relayIp = dto.relayIp,
      .relayPort = dto.relayPort,
      .tlsSni = dto.tlsSni,
      .realityPublicKey = dto.realityPublicKey,
      .realityShortId = dto.realityShortId,
      .flow = dto.flow,
      .fingerprint = dto.fingerprint,
      .spiderX = dto.spiderX.value_or(QString()),
  };
  return session;
}

std::optional<QDateTime> SessionMapper::convertTimestampToDateTime(const Json& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    // Checked before the signed read, which would wrap such a value to a negative one and so to an
    // instant before 1970.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw RecordFormatError("\"expires_at\" is out of range");
    }
    return fromSeconds(value.get<std::int64_t>());
  }
  if (value.is_string()) {
    const auto text = QString::fromStdString(value.get<std::string>());
    // Dates are tried first, so digits that pass as a date are not taken as seconds: "20260131" is
    // 31 January 2026, while "1234567" falls through to 1'234'567 seconds.
    if (auto parsed = LenientDateTime::parse(text)) {
      return parsed;
    }
    if (auto seconds = LenientDateTime::parseInteger(text)) {
      return fromSeconds(*seconds);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zelk::vpn
