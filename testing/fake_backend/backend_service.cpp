/*
 * Answers an HTTP API from memory, with data seeded from one JSON document. A request to a control
 * path is served at once; any other is logged, then checked against the planted faults, then
 * routed to its handler, after a bearer token check for all but the health, code validation and
 * sign-in paths. A token leads to an account session, which leads to an access code, and the
 * handlers use that code to decide what the caller may see. VPN sessions are kept apart from
 * account sessions. Nothing here takes a lock, so requests have to come one at a time.
 */
#include "testing/fake_backend/backend_service.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace zelk::testing {

namespace {

// Gives an empty string when the key is missing, the value is not a string or the JSON is not an
// object. A body that failed to parse therefore reads as one with no fields, and handlers need no
// check of their own.
QString str(const Json& object, const char* key) {
  if (object.is_object() && object.contains(key) && object[key].is_string()) {
    return QString::fromStdString(object[key].get<std::string>());
  }
  return {};
}

// The flat refusal shape, with the text and code at the top level. Without a code the "error_code"
// field is left out, not sent as null.
Json message(const QString& text, const char* code = nullptr) {
  Json body = Json::object();
  body["success"] = false;
  body["message"] = text.toStdString();
  if (code) {
    body["error_code"] = code;
  }
  return body;
}

// Session creation has its own refusal shape, with the details nested under "error". The status
// here is only the one written in the body; the caller picks the HTTP status separately, and the
// two can differ.
Json sessionRefusal(const char* code, const QString& text, int status, std::optional<int> retryAfter = {}) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = text.toStdString();
  error["status_code"] = status;
  if (retryAfter) {
    error["retry_after"] = *retryAfter;
  }
  Json body = Json::object();
  body["success"] = false;
  body["error"] = error;
  return body;
}

// Returns two characters for each byte, so 24 bytes give a token of 48 characters.
QString randomHex(int bytes) {
  QByteArray data(bytes, Qt::Uninitialized);
  for (auto& b : data) {
    // The upper bound is exclusive, so this covers 0 to 255.
    b = char(QRandomGenerator::global()->bounded(256));
  }
  return QString::fromLatin1(data.toHex());
}

std::string iso(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

}  // namespace

// Header names match in any case, and the first match wins. An absent header and an empty one both
// give an empty string.
QString HttpExchange::header(const QString& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) {
      return value;
    }
  }
  return {};
}

// Works on the raw path: "/api/v1/sessions/a%2Fb/terminate" gives five segments, the fourth being
// "a/b". Empty parts are skipped, so a doubled or trailing slash adds no segment.
QStringList HttpExchange::segments() const {
  QStringList decoded;
  for (const auto& raw : rawPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    decoded << QUrl::fromPercentEncoding(raw.toUtf8());
  }
  return decoded;
}

HttpAnswer HttpAnswer::json(int status, const Json& body) {
  HttpAnswer answer;
  answer.status = status;
  answer.headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
  answer.body = QByteArray::fromStdString(body.dump());
  return answer;
}

// Starts through the same reset as the control path, so a fresh service and a reset one hold the
// same seeded state.
BackendService::BackendService(Json demoData) : _data(std::move(demoData)) { _reset(); }

// Tops the server list up to the wanted count and returns the changed copy. Servers already there
// are kept, even when there are more than the count.
Json BackendService::withServerCount(Json demoData, int count) {
  struct Place {
    const char* country;
    const char* code;
    const char* city;
    const char* region;
  };
  static const Place places[] = {
      {"Germany", "DE", "Berlin", "europe"},
      {"Netherlands", "NL", "Amsterdam", "europe"},
      {"Finland", "FI", "Helsinki", "europe"},
      {"Sweden", "SE", "Stockholm", "europe"},
      {"United Kingdom", "GB", "London", "europe"},
      {"France", "FR", "Paris", "europe"},
      {"Poland", "PL", "Warsaw", "europe"},
      {"Switzerland", "CH", "Zurich", "europe"},
      {"United States", "US", "Chicago", "america"},
      {"Canada", "CA", "Toronto", "america"},
      {"Japan", "JP", "Tokyo", "asia"},
      {"Singapore", "SG", "Singapore", "asia"},
      {"Turkey", "TR", "Istanbul", "europe"},
      {"Kazakhstan", "KZ", "Almaty", "asia"},
      {"Spain", "ES", "Madrid", "europe"},
      {"Italy", "IT", "Milan", "europe"},
  };
  auto& servers = demoData["servers"];
  if (!servers.is_array()) {
    servers = Json::array();
  }
  // i counts all servers and n only the generated ones. With 3 present and a count of 5, n takes 0
  // and 1 and two servers are added.
  for (int i = static_cast<int>(servers.size()), n = 0; i < count; ++i, ++n) {
    const Place& place = places[n % std::size(places)];
    // Numbers the rounds through the table of 16 places: n = 0 gives "Berlin 1" and n = 16 gives
    // "Berlin 2".
    const std::string number = std::to_string(n / std::size(places) + 1);
    // The id carries n, so generated ids do not repeat. Latency and load also follow from n alone
    // and are the same in each run: n = 16 gives 10 + 112 = 122 ms and a load of 10 + 208 % 80 =
    // 58.
    Json server{{"id", std::string("worker-gen-") + place.code + "-" + std::to_string(n)},
                {"country", place.country},
                {"country_code", place.code},
                {"city", std::string(place.city) + " " + number},
                {"latency_ms", 10 + (n * 7) % 290},
                {"region", place.region},
                {"load_percentage", 10.0 + (n * 13) % 80},
                {"available_slots", 50},
                {"performance_score", 0.8},
                {"capabilities", Json::array({"vless", "reality"})},
                {"status", "online"},
                {"public_ip", "127.0.0.1"},
                {"tcp_ping_port", 443}};
    servers.push_back(std::move(server));
  }
  return demoData;
}

// Rebuilds all state from the seed data. _sequence is left running, so an id handed out before a
// reset is not given to something else after it.
void BackendService::_reset() {
  _codes.clear();
  const auto now = QDateTime::currentDateTimeUtc();
  // A missing "codes" key becomes null here, which iterates as an empty list.
  for (const auto& record : _data["codes"]) {
    // Expiry counts from the reset, not from a fixed date. A negative "expires_in_days" seeds a
    // code that has already expired.
    Code code{record, now.addDays(record.value("expires_in_days", 30))};
    _codes[str(record, "code")] = code;
  }
  _tokens.clear();
  _accountSessions.clear();
  // Devices signed in elsewhere before this run: listed, and revocable, but holding no token.
  for (const auto& device : _data.value("devices", Json::array())) {
    AccountSession session;
    session.id = QStringLiteral("acct-%1").arg(++_sequence);
    session.code = str(device, "code");
    session.deviceId = str(device, "device_id");
    session.deviceName = str(device, "device_name");
    session.ipAddress = str(device, "ip_address");
    session.createdAt = now.addDays(-device.value("signed_in_days_ago", 1));
    // These sessions take up device slots of their code like any other until they are revoked.
    _accountSessions[session.id] = session;
  }
  _vpnSessions.clear();
  _qrTokens.clear();
  for (const auto& token : _data["qr_tokens"]) {
    // False means not used yet; _qrConfirm turns it to true.
    _qrTokens[QString::fromStdString(token.get<std::string>())] = false;
  }
  _trialDevices.clear();
  _sessionCreates.clear();
  _faults.clear();
  _requestLog = Json::array();
}

// "ZELK-AB12-CD34-EF56" fits. "ZELK-ZELK-AB12-CD34" has the right shape but fails the second test,
// which looks at what follows the first five characters.
bool BackendService::fitsEntryMask(const QString& code) {
  static const QRegularExpression shape(QStringLiteral("^ZELK-[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$"));
  // The field drops a leading "ZELK" of the code itself as a repeated prefix.
  return shape.match(code).hasMatch() && !code.mid(5).startsWith(QLatin1String("ZELK"));
}

// A record without a code counts as a misfit too, and appears in the list as an empty string.
QStringList BackendService::codesMisfittingEntryMask(const Json& demoData) {
  QStringList misfits;
  for (const auto& record : demoData.value("codes", Json::array())) {
    const auto code = str(record, "code");
    if (!fitsEntryMask(code)) {
      misfits << code;
    }
  }
  return misfits;
}

// Null when the code is unknown. The pointer leads into _codes, so it must not be kept across a
// reset.
const BackendService::Code* BackendService::_findCode(const QString& code) const {
  const auto it = _codes.find(code);
  return it == _codes.end() ? nullptr : &it->second;
}

HttpAnswer BackendService::handle(const HttpExchange& exchange) {
  // Control requests are answered before the log and the faults, so they neither show up in the
  // log nor use up a fault.
  if (exchange.path.startsWith(QLatin1String("/__control/"))) {
    return _control(exchange);
  }
  Json entry = Json::object();
  entry["method"] = exchange.method.toStdString();
  entry["path"] = exchange.rawPath.toStdString();
  Json segments = Json::array();
  for (const auto& segment : exchange.segments()) {
    segments.push_back(segment.toStdString());
  }
  entry["segments"] = segments;
  // Query and headers are logged as arrays of pairs, not objects, so that repeated names and their
  // order survive.
  Json query = Json::array();
  for (const auto& [key, value] : exchange.query) {
    query.push_back(Json::array({key.toStdString(), value.toStdString()}));
  }
  entry["query"] = query;
  Json headers = Json::array();
  for (const auto& [key, value] : exchange.headers) {
    headers.push_back(Json::array({key.toStdString(), value.toStdString()}));
  }
  entry["headers"] = headers;
  entry["body"] = exchange.body.toStdString();
  // Logged before the fault check, so a request that is refused or dropped by a fault is still on
  // record.
  _requestLog.push_back(entry);

  if (auto fault = _takeFault(exchange)) {
    return *fault;
  }
  return _route(exchange);
}

// Faults are looked up by exact path and tried in the order they were planted. The first whose
// method fits is used, and an empty method fits any.
std::optional<HttpAnswer> BackendService::_takeFault(const HttpExchange& exchange) {
  auto it = _faults.find(exchange.path);
  if (it == _faults.end()) {
    return std::nullopt;
  }
  auto& queue = it->second;
  for (auto fault = queue.begin(); fault != queue.end(); ++fault) {
    if (!fault->method.isEmpty() && fault->method.compare(exchange.method, Qt::CaseInsensitive) != 0) {
      continue;
    }
    // Copied first, because the erase below invalidates the fault.
    auto answer = fault->answer;
    // A count of 1 serves once and is then removed. Zero or a negative count is not decremented,
    // so that fault stays until a reset.
    if (fault->remaining > 0 && --fault->remaining == 0) {
      queue.erase(fault);
    }
    // A delay alone lets the request through to its ordinary answer, late.
    if (answer.status == 0 && !answer.drop) {
      // Goes straight to routing, so no second fault is applied to the same request. Of the fault
      // only the delay is used.
      auto ordinary = _route(exchange);
      ordinary.delayMs = answer.delayMs;
      return ordinary;
    }
    return answer;
  }
  return std::nullopt;
}

HttpAnswer BackendService::_control(const HttpExchange& exchange) {
  // Parsing without exceptions: bad JSON gives a discarded value, which fails the is_object test
  // below and ends in the 404.
  const auto body = Json::parse(exchange.body.toStdString(), nullptr, false);
  if (exchange.path == QLatin1String("/__control/reset")) {
    _reset();
    return HttpAnswer::json(200, Json{{"success", true}});
  }
  if (exchange.path == QLatin1String("/__control/requests")) {
    return HttpAnswer::json(200, Json{{"requests", _requestLog}});
  }
  if (exchange.path == QLatin1String("/__control/vpn-sessions")) {
    // The VPN sessions created and not terminated: {id: {"code", "server_id"}}.
    Json sessions = Json::object();
    for (const auto& [id, session] : _vpnSessions) {
      sessions[id.toStdString()] = session;
    }
    return HttpAnswer::json(200, Json{{"sessions", sessions}});
  }
  if (exchange.path == QLatin1String("/__control/faults") && body.is_object()) {
    // {"path", "method"?, "status"?, "json"? | "raw"?, "headers"? {name: value},
    //  "delay_ms"?, "drop"?, "times"? (default 1, -1 always)}
    Fault fault;
    fault.method = str(body, "method");
    fault.remaining = body.value("times", 1);
    fault.answer.status = body.value("status", 0);
    fault.answer.delayMs = body.value("delay_ms", 0);
    fault.answer.drop = body.value("drop", false);
    // "json" wins when both are given.
    if (body.contains("json")) {
      fault.answer.body = QByteArray::fromStdString(body["json"].dump());
      fault.answer.headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    } else if (body.contains("raw")) {
      // Sent as it stands but still labelled as JSON, so a client can be given a body that does
      // not parse.
      fault.answer.body = QByteArray::fromStdString(body["raw"].get<std::string>());
      fault.answer.headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    }
    if (body.contains("headers") && body["headers"].is_object()) {
      for (const auto& [name, value] : body["headers"].items()) {
        fault.answer.headers.append({QString::fromStdString(name), QString::fromStdString(value.get<std::string>())});
      }
    }
    if (fault.answer.drop && fault.answer.status == 0) {
      // Keeps a drop without a status apart from 0, the value that marks a fault with only a
      // delay.
      fault.answer.status = -1;
    }
    // Added behind earlier faults for the path, so a series of different answers can be planted: a
    // fault with one use is served first, then the next.
    _faults[str(body, "path")].push_back(fault);
    return HttpAnswer::json(200, Json{{"success", true}});
  }
  return HttpAnswer::json(404, message(QStringLiteral("Unknown control path")));
}

// Returns the refusal to send, or nothing when the caller is accepted. *session is set only in the
// second case.
std::optional<HttpAnswer> BackendService::_authorize(const HttpExchange& exchange, AccountSession** session) {
  const auto header = exchange.header(QStringLiteral("Authorization"));
  if (!header.startsWith(QLatin1String("Bearer "))) {
    return HttpAnswer::json(401, message(QStringLiteral("Authentication required"), "unauthorized"));
  }
  // "Bearer " has 7 characters; the rest is the token.
  const auto token = _tokens.find(header.mid(7));
  if (token == _tokens.end()) {
    return HttpAnswer::json(401, message(QStringLiteral("Invalid token"), "unauthorized"));
  }
  // Cannot miss: account sessions are only flagged as revoked, not removed, and a reset clears
  // them together with the tokens.
  auto& account = _accountSessions.at(token->second);
  if (account.revoked) {
    // Revocation has its own body, with text in "error" and no "error_code", so a client can tell
    // it from an unknown token although both are 401.
    Json body = Json::object();
    body["success"] = false;
    body["error"] = "Session revoked";
    body["message"] = "Session has been revoked";
    return HttpAnswer::json(401, body);
  }
  *session = &account;
  return std::nullopt;
}

HttpAnswer BackendService::_route(const HttpExchange& exchange) {
  // A body that is absent or malformed does not throw here; the handlers then see empty fields.
  const auto body = Json::parse(exchange.body.toStdString(), nullptr, false);
  const auto& path = exchange.path;
  const auto& method = exchange.method;
  const bool post = method == QLatin1String("POST");
  const bool get = method == QLatin1String("GET");

  if (path == QLatin1String("/api/v1/health") && get) {
    return HttpAnswer::json(200, Json{{"status", "ok"}});
  }
  if (path == QLatin1String("/api/v1/codes/validate") && post) {
    return _validate(body);
  }
  if (path == QLatin1String("/api/v1/auth/token") && post) {
    return _token(exchange, body);
  }
  if (path == QLatin1String("/api/v1/auth/trial") && post) {
    return _trial(exchange, body);
  }

  AccountSession* current = nullptr;
  // Unknown paths get their 404 before the token is looked at. A known path with a wrong method
  // gives 401 without a valid token and 404 with one.
  const bool known = path.startsWith(QLatin1String("/api/v1/account/sessions")) ||
                     path.startsWith(QLatin1String("/api/v1/auth/qr/confirm/")) ||
                     path == QLatin1String("/api/v1/servers") || path.startsWith(QLatin1String("/api/v1/sessions/")) ||
                     path.startsWith(QLatin1String("/api/v1/payment/")) ||
                     path.startsWith(QLatin1String("/api/v1/referral/"));
  if (!known) {
    return HttpAnswer::json(404, message(QStringLiteral("Not found"), "not_found"));
  }
  if (auto refusal = _authorize(exchange, &current)) {
    return *refusal;
  }

  // Split before decoding, as a server routes: an encoded "/" stays inside its segment.
  const auto segments = exchange.segments();
  if (path == QLatin1String("/api/v1/account/sessions") && get) {
    return _listAccountSessions(*current);
  }
  // The segments are api, v1, account, sessions and the id, hence five with the id at index 4.
  if (segments.size() == 5 && path.startsWith(QLatin1String("/api/v1/account/sessions/")) &&
      method == QLatin1String("DELETE")) {
    return _revoke(*current, segments[4]);
  }
  // One level deeper than the account path: six segments, with the token at index 5.
  if (segments.size() == 6 && path.startsWith(QLatin1String("/api/v1/auth/qr/confirm/")) && post) {
    return _qrConfirm(segments[5]);
  }
  if (path == QLatin1String("/api/v1/servers") && get) {
    return _servers(exchange);
  }
  if (path == QLatin1String("/api/v1/sessions/create") && post) {
    return _createSession(*current, body);
  }
  // Here the id sits in the middle, at index 3, so the fixed words on both sides are compared.
  if (segments.size() == 5 && segments[2] == QLatin1String("sessions") && segments[4] == QLatin1String("terminate") &&
      post) {
    return _terminate(segments[3], body);
  }
  if (path == QLatin1String("/api/v1/payment/packages") && get) {
    return HttpAnswer::json(200, Json{{"packages", _data["packages"]}});
  }
  // The referral answers differ in their wrapping: dashboard and bonuses come with "success" and
  // "data", the queue with "data" alone, and the links with no wrapper at all.
  const auto& referral = _data["referral"];
  if (path == QLatin1String("/api/v1/referral/dashboard") && get) {
    return HttpAnswer::json(200, Json{{"success", true}, {"data", referral["dashboard"]}});
  }
  if (path == QLatin1String("/api/v1/referral/bonuses") && get) {
    return HttpAnswer::json(200, Json{{"success", true}, {"data", referral["bonuses"]}});
  }
  if (path == QLatin1String("/api/v1/referral/links") && get) {
    return HttpAnswer::json(200, referral["links"]);
  }
  if (path == QLatin1String("/api/v1/referral/queue") && get) {
    return HttpAnswer::json(200, Json{{"data", referral["queue"]}});
  }
  return HttpAnswer::json(404, message(QStringLiteral("Not found"), "not_found"));
}

// An unknown or expired code is still answered with HTTP 200 and "success" true. The verdict is in
// data.valid, with the reason beside it.
HttpAnswer BackendService::_validate(const Json& body) {
  const auto codeText = str(body, "code");
  Json answer = Json::object();
  answer["success"] = true;
  Json data = Json::object();
  const auto* code = _findCode(codeText);
  if (!code) {
    data["valid"] = false;
    data["reason"] = "not_found";
    answer["data"] = data;
    answer["error"] = "Invalid access code";
  } else {
    const auto& record = code->record;
    const bool expired = code->expiresAt < QDateTime::currentDateTimeUtc();
    data["valid"] = !expired;
    data["code_id"] = record["code_id"];
    data["package_id"] = record["package_id"];
    data["tier"] = record["tier"];
    data["features"] = record["features"];
    data["expires_at"] = iso(code->expiresAt);
    data["max_connections"] = record["max_connections"];
    // Counted as in _token, so the figure can be compared with max_connections: three sessions of
    // which one is revoked give 2.
    int active = 0;
    for (const auto& [id, session] : _accountSessions) {
      active += session.code == codeText && !session.revoked ? 1 : 0;
    }
    data["current_connections"] = active;
    if (expired) {
      data["reason"] = "expired";
      answer["error"] = "Access code expired";
    }
    answer["data"] = data;
  }
  answer["timestamp"] = QDateTime::currentSecsSinceEpoch();
  answer["request_id"] = QStringLiteral("req-%1").arg(++_sequence).toStdString();
  return HttpAnswer::json(200, answer);
}

// Signs a device in with a code: it finds or makes the device's account session, then ties a new
// token to it. An unknown code gives 401; an expired code or a full device list gives 403.
HttpAnswer BackendService::_token(const HttpExchange& exchange, const Json& body) {
  const auto codeText = str(body, "code");
  const auto* code = _findCode(codeText);
  if (!code) {
    return HttpAnswer::json(401, message(QStringLiteral("Invalid access code"), "invalid_code"));
  }
  if (code->expiresAt < QDateTime::currentDateTimeUtc()) {
    return HttpAnswer::json(403, message(QStringLiteral("Access code expired"), "code_expired"));
  }
  const auto deviceId = str(body, "device_id");
  AccountSession* reuse = nullptr;
  int active = 0;
  for (auto& [id, session] : _accountSessions) {
    if (session.code == codeText && !session.revoked) {
      ++active;
      // A device that signs in again keeps its session and takes no second slot. An empty device
      // id matches nothing, so each such sign-in needs a free slot.
      if (!deviceId.isEmpty() && session.deviceId == deviceId) {
        reuse = &session;
      }
    }
  }
  // With a limit of 1 and device A signed in, A may sign in again but B is refused.
  if (!reuse && active >= code->record.value("max_connections", 1)) {
    return HttpAnswer::json(403, message(QStringLiteral("Maximum number of devices reached"), "max_connections"));
  }
  if (!reuse) {
    AccountSession session;
    session.id = QStringLiteral("acct-%1").arg(++_sequence);
    session.code = codeText;
    session.deviceId = deviceId;
    session.deviceName = str(body, "device_name");
    session.ipAddress = exchange.peerAddress;
    session.createdAt = QDateTime::currentDateTimeUtc();
    // Points at the stored element, not the local, which ends with this block; the revocation
    // below has to reach the stored one.
    reuse = &(_accountSessions[session.id] = session);
  }
  // As if another device had logged this one out at once: the token is issued, and every
  // request that carries it is refused as revoked.
  if (code->record.value("revoke_on_sign_in", false)) {
    // A revoked session is passed over by the search above, so the next sign-in of this device
    // makes a new one.
    reuse->revoked = true;
  }
  const auto token = randomHex(24);
  // Earlier tokens of the session are kept. Several can lead to one session, and revoking it
  // refuses them all.
  _tokens[token] = reuse->id;
  Json data = Json::object();
  data["access_token"] = token.toStdString();
  data["session_id"] = reuse->id.toStdString();
  data["token_type"] = "bearer";
  // Only reported: a token is accepted until its session is revoked or the state is reset.
  data["expires_in"] = 3600;
  return HttpAnswer::json(200, Json{{"success", true}, {"data", data}});
}

// Makes a new three-day code for the device and signs it in at once, so the answer carries both a
// code and a token.
HttpAnswer BackendService::_trial(const HttpExchange& exchange, const Json& body) {
  const auto deviceId = str(body, "device_id");
  if (deviceId.isEmpty()) {
    return HttpAnswer::json(422, Json{{"message", "Invalid request"}, {"errors", {{"device_id", {"required"}}}}});
  }
  // One trial for each device id until a reset, even after the trial code itself has expired.
  if (_trialDevices.count(deviceId)) {
    return HttpAnswer::json(403, message(QStringLiteral("Trial period has ended"), "trial_used"));
  }
  _trialDevices[deviceId] = true;
  // Shaped like every other code, so the code entry field can take it too.
  const auto codeText = QStringLiteral("ZELK-FREE-%1-%2").arg(randomHex(2).toUpper(), randomHex(2).toUpper());
  // Needs every field that _validate copies, because that method reads the record as const, where
  // a missing key is not allowed.
  Json record = Json::object();
  record["code"] = codeText.toStdString();
  record["code_id"] = QStringLiteral("code-trial-%1").arg(++_sequence).toStdString();
  record["package_id"] = 1;
  record["tier"] = "basic";
  record["features"] = Json::array();
  // The session made below takes this one slot, so another device cannot sign in with the code
  // until that session is revoked.
  record["max_connections"] = 1;
  const auto expires = QDateTime::currentDateTimeUtc().addDays(3);
  _codes[codeText] = Code{record, expires};

  AccountSession session;
  session.id = QStringLiteral("acct-%1").arg(++_sequence);
  session.code = codeText;
  session.deviceId = deviceId;
  session.ipAddress = exchange.peerAddress;
  session.createdAt = QDateTime::currentDateTimeUtc();
  _accountSessions[session.id] = session;
  const auto token = randomHex(24);
  _tokens[token] = session.id;

  Json data = Json::object();
  data["access_code"] = codeText.toStdString();
  data["access_token"] = token.toStdString();
  data["expires_at"] = iso(expires);
  data["package_type"] = "basic";
  return HttpAnswer::json(200, Json{{"success", true}, {"data", data}});
}

// Lists every session of the caller's code, revoked ones included and marked as such.
HttpAnswer BackendService::_listAccountSessions(const AccountSession& current) {
  Json list = Json::array();
  for (const auto& [id, session] : _accountSessions) {
    if (session.code != current.code) {
      continue;
    }
    Json item = Json::object();
    item["id"] = id.toStdString();
    item["is_current"] = id == current.id;
    item["ip_address"] = session.ipAddress.toStdString();
    item["created_at"] = iso(session.createdAt);
    item["is_revoked"] = session.revoked;
    item["device_name"] = session.deviceName.toStdString();
    list.push_back(item);
  }
  return HttpAnswer::json(200, Json{{"success", true}, {"data", list}});
}

HttpAnswer BackendService::_revoke(const AccountSession& current, const QString& id) {
  auto it = _accountSessions.find(id);
  // A session under another code gets the same answer as an unknown id, so the caller cannot tell
  // that it exists.
  if (it == _accountSessions.end() || it->second.code != current.code) {
    return HttpAnswer::json(404, message(QStringLiteral("Session not found"), "not_found"));
  }
  // The entry stays, so its tokens are answered with "Session revoked" and not "Invalid token". A
  // caller may revoke its own session and is then refused from the next request on.
  it->second.revoked = true;
  return HttpAnswer::json(200, Json{{"success", true}});
}

HttpAnswer BackendService::_qrConfirm(const QString& token) {
  auto it = _qrTokens.find(token);
  // Each token works once; a used one and an unknown one get the same answer.
  if (it == _qrTokens.end() || it->second) {
    return HttpAnswer::json(404, message(QStringLiteral("QR code not found or expired"), "not_found"));
  }
  it->second = true;
  return HttpAnswer::json(200, Json{{"success", true}});
}

HttpAnswer BackendService::_servers(const HttpExchange& exchange) {
  QString capability;
  for (const auto& [key, value] : exchange.query) {
    if (key == QLatin1String("capabilities")) {
      // If the parameter is repeated, the last value counts. An empty value means no filter.
      capability = value;
    }
  }
  Json servers = Json::array();
  // Taken by copy, because "full" is erased before sending, while _createSession still has to find
  // it in the stored data.
  for (auto server : _data["servers"]) {
    const auto& caps = server["capabilities"];
    if (!capability.isEmpty() && std::find(caps.begin(), caps.end(), Json(capability.toStdString())) == caps.end()) {
      continue;
    }
    server.erase("full");
    servers.push_back(server);
  }
  return HttpAnswer::json(200, Json{{"success", true}, {"data", {{"servers", servers}}}});
}

// The order of the checks decides what counts against the rate limit: a foreign code or an unknown
// server does not, but an attempt on a full server does.
HttpAnswer BackendService::_createSession(const AccountSession& current, const Json& body) {
  const auto codeText = str(body, "code");
  const auto* code = _findCode(codeText);
  if (!code || codeText != current.code) {
    return HttpAnswer::json(
        403, sessionRefusal("INVALID_CODE", QStringLiteral("Access code not valid for this device"), 403));
  }
  const auto serverId = str(body, "server_id");
  const Json* server = nullptr;
  for (const auto& candidate : _data["servers"]) {
    if (str(candidate, "id") == serverId) {
      server = &candidate;
    }
  }
  if (!server) {
    return HttpAnswer::json(404, sessionRefusal("SERVER_NOT_FOUND", QStringLiteral("Server not found"), 404));
  }
  const auto& limit = _data["session_rate_limit"];
  auto& recent = _sessionCreates[codeText];
  const auto now = QDateTime::currentDateTimeUtc();
  // Times are added in order, so the oldest are at the front. With a window of 60 s and a maximum
  // of 5, creates at 0 to 4 s block one at 10 s; at 60 s the first has dropped out and a new one
  // passes.
  while (!recent.empty() && recent.front().secsTo(now) >= limit.value("window_seconds", 60)) {
    recent.pop_front();
  }
  if (int(recent.size()) >= limit.value("max_per_window", 5)) {
    // A configured figure, not the time left in the window. The body and the header carry the same
    // value.
    const int retryAfter = limit.value("retry_after", 30);
    auto answer = HttpAnswer::json(
        429, sessionRefusal("RATE_LIMITED", QStringLiteral("Too many session requests"), 429, retryAfter));
    answer.headers.append({QStringLiteral("Retry-After"), QString::number(retryAfter)});
    return answer;
  }
  // Comes after the limit check, so refused attempts do not prolong the wait.
  recent.push_back(now);
  if (server->value("full", false)) {
    // The HTTP status is 400 while the body says 503, so a client that reads only one of them sees
    // a different status.
    return HttpAnswer::json(400, sessionRefusal("SERVER_AT_CAPACITY", QStringLiteral("Server is at capacity"), 503));
  }
  const auto sessionId = QStringLiteral("sess-%1").arg(++_sequence);
  // Stays listed under the control path until it is terminated or the state is reset.
  _vpnSessions[sessionId] = Json{{"code", codeText.toStdString()}, {"server_id", serverId.toStdString()}};
  Json data = Json::object();
  data["session_id"] = sessionId.toStdString();
  data["mode"] = "antiblocking";
  data["relay_domain"] = "localhost";
  data["relay_ip"] = "127.0.0.1";
  data["tls_sni"] = "relay.zelk.test";
  data["relay_port"] = 8443;
  data["user_uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  // Derived from the session id, so it differs between sessions. The 32 hash bytes become 43
  // characters of URL-safe Base64 without padding.
  data["reality_public_key"] = QCryptographicHash::hash(sessionId.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                   .toStdString();
  data["reality_short_id"] = randomHex(4).toStdString();
  data["flow"] = "xtls-rprx-vision";
  data["fingerprint"] = "randomized";
  data["spider_x"] = "/";
  data["exit_id"] = serverId.toStdString();
  data["routing"] = "direct";
  // One hour after the request; the session itself is not removed when that time passes.
  data["expires_at"] = iso(now.addSecs(3600));
  return HttpAnswer::json(200, Json{{"success", true}, {"data", data}});
}

HttpAnswer BackendService::_terminate(const QString& id, const Json& body) {
  Q_UNUSED(body);
  // The erase returns how many entries it removed, so terminating the same session twice gives
  // success and then 404.
  if (_vpnSessions.erase(id) == 0) {
    return HttpAnswer::json(404, message(QStringLiteral("Session not found"), "not_found"));
  }
  return HttpAnswer::json(200, Json{{"success", true}});
}

}  // namespace zelk::testing
