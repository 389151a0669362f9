/*
 * Finds the address and place from which traffic leaves, by asking several web lookups in turn.
 * checkExitIp lets one chain run at a time, remembers the last result and publishes each new one;
 * the periodic timer simply calls it. Each request goes through _getJson, which bounds size and
 * time and turns unusable answers into an empty result. After each wait the life guard is tested
 * before members are used again.
 */
#include "app/features/tor/tor_exit_ip_service.h"

#include "app/core/api/bounded_json.h"
#include "app/core/api/bounded_reply_body.h"
#include "app/core/services/logger.h"
#include "foundation/async/detach.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>

namespace zelk::tor {

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("VeviDAD/1.0");

// The lookups answer in a few hundred bytes: room for many more fields, and still little to hold.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;
// What Qt's network thread may read past that before the size check refuses the answer.
constexpr qint64 kReadAheadBytes = 64 * 1024;

// Missing keys and values that are not strings give nullopt, but a blank string gives an empty
// text, so callers test for that separately.
std::optional<QString> trimmedText(const nlohmann::ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return std::nullopt;
  }
  return QString::fromStdString(it->get<std::string>()).trimmed();
}

// Only an address literal goes into a later request's path.
std::optional<QString> ipLiteral(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) {
    return std::nullopt;
  }
  // The address is null when the text does not parse as one. The text itself is returned, not a
  // rewritten form.
  const QHostAddress address(*text);
  if (address.isNull()) {
    return std::nullopt;
  }
  return text;
}

// A missing or invalid origin gives an empty URL, which _getJson answers without a request, so
// that lookup is simply skipped. The path replaces any that the origin has.
QUrl at(const QUrl& origin, const QString& path, const QString& query = {}) {
  if (origin.isEmpty() || !origin.isValid()) {
    return {};
  }
  QUrl url = origin;
  url.setPath(path);
  if (!query.isEmpty()) {
    url.setQuery(query);
  }
  return url;
}

}  // namespace

TorExitIpService::TorExitIpService(Settings settings, time::Clock& clock)
    : _settings(std::move(settings)), _clock(clock), _http(std::make_unique<QNetworkAccessManager>()) {}

TorExitIpService::~TorExitIpService() {
  // Ended first, so that a check still waiting finds its guard false and leaves the members alone.
  _life.end();
  _timer.reset();
}

QCoro::Task<std::optional<nlohmann::ordered_json>> TorExitIpService::_getJson(QUrl url, time::Duration timeout) {
  if (url.isEmpty()) {
    co_return std::nullopt;
  }
  const auto life = _life.guard();
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
  // The shortest of the three counts: 5000, 10000 and 3000 ms give 3000. If the result is zero,
  // neither the transfer time-out nor the deadline below applies.
  const auto limit = std::min({timeout, _settings.connectTimeout, _settings.receiveTimeout});
  request.setTransferTimeout(static_cast<int>(limit.count()));
  api::BoundedReplyBody::limitReadAhead(request, kMaxAnswerBytes, kReadAheadBytes);
  std::unique_ptr<QNetworkReply> reply(_http->get(request));
  QNetworkReply* raw = reply.get();
  // An answer too large or overdue is aborted at once and never parsed.
  api::BoundedReplyBody answer(raw, kMaxAnswerBytes, kReadAheadBytes);
  bool overdue = false;
  // The transfer time-out bounds only silence; a host sending a byte now and then is bounded here.
  // The reply goes with the access manager if the service does while this waits.
  std::optional<time::TimerHandle> deadline;
  if (limit.count() > 0) {
    deadline = _clock.singleShot(limit, [raw = QPointer<QNetworkReply>(raw), &overdue] {
      // A reply that has already finished is left alone and not marked overdue.
      if (raw && raw->isRunning()) {
        overdue = true;
        raw->abort();
      }
    });
  }

  co_await qCoro(raw).waitForFinished();
  // Dropped as soon as the wait ends, because its callback refers to a local of this coroutine.
  deadline.reset();
  if (!life) {
    co_return std::nullopt;
  }
  answer.takeRest();
  const bool refused = answer.tooLarge() || overdue;
  // Error and status are read now because the reply is destroyed just below.
  const auto error = raw->error();
  const auto status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  reply.reset();
  // Qt reads on what it was told to abort (by us or by its silence time-out) for as long as the
  // connection lives; no other lookup runs now, so its connections are closed instead.
  if (refused || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
    _http->clearConnectionCache();
  }
  // The status is invalid when no HTTP answer came at all. Any code but 200 counts as no result.
  if (refused || !status.isValid() || status.toInt() != 200) {
    co_return std::nullopt;
  }
  auto parsed = api::BoundedJson::parse(answer.body());
  // Callers look up keys in the result, so well-formed JSON that is an array or a bare value is
  // turned down too.
  if (parsed.outcome != api::BoundedJson::Outcome::parsed || !parsed.value.is_object()) {
    co_return std::nullopt;
  }
  co_return std::move(parsed.value);
}

QCoro::Task<std::optional<TorExitIpInfo>> TorExitIpService::_lookupChain() {
  const auto life = _life.guard();
  std::optional<QString> ip;
  if (const auto check =
          co_await _getJson(at(_settings.torCheckOrigin, QStringLiteral("/api/ip")), _settings.torCheckTimeout)) {
    const auto isTor = check->find("IsTor");
    // Only the type matters: true, false, null or no such key are all accepted, while a text or
    // number there makes the answer's address be ignored.
    if (isTor == check->end() || isTor->is_boolean() || isTor->is_null()) {
      ip = ipLiteral(trimmedText(*check, "IP"));
    }
  }
  if (!life) {
    co_return std::nullopt;
  }
  // The second source is asked only when the first gave no usable address.
  if (!ip) {
    if (const auto echo = co_await _getJson(
            at(_settings.ipEchoOrigin, QStringLiteral("/"), QStringLiteral("format=json")), _settings.lookupTimeout)) {
      ip = ipLiteral(trimmedText(*echo, "ip"));
    }
  }
  if (!ip || !life) {
    co_return std::nullopt;
  }

  std::optional<QString> city;
  std::optional<QString> code;
  std::optional<QString> countryName;
  // The place is optional: if this and the next lookup fail, the address is still returned without
  // it.
  if (const auto info = co_await _getJson(at(_settings.ipInfoOrigin, QLatin1Char('/') + *ip + QStringLiteral("/json")),
                                          _settings.lookupTimeout)) {
    city = trimmedText(*info, "city");
    code = trimmedText(*info, "country");
  }
  if (!life) {
    co_return std::nullopt;
  }
  if (const auto geo = co_await _getJson(at(_settings.geoIpOrigin, QStringLiteral("/json/") + *ip,
                                            QStringLiteral("fields=status,country,countryCode,city")),
                                         _settings.lookupTimeout)) {
    if (trimmedText(*geo, "status") == QStringLiteral("success")) {
      countryName = trimmedText(*geo, "country");
      code = trimmedText(*geo, "countryCode");
      // A blank city does not replace the earlier one: "Berlin" from the first lookup stays if
      // this one answers "". The country code above is taken over without such a test.
      if (const auto geoCity = trimmedText(*geo, "city"); geoCity && !geoCity->isEmpty()) {
        city = geoCity;
      }
    }
  }
  if (!life) {
    co_return std::nullopt;
  }
  // With the code "DE" the country is "DE"; with an empty code it is the name, such as "Germany".
  const auto country = (code && !code->isEmpty()) ? code : countryName;
  co_return TorExitIpInfo{*ip, country, code, city, _clock.now(), false};
}

QCoro::Task<std::optional<TorExitIpInfo>> TorExitIpService::checkExitIp() {
  // While a chain runs, further calls get the last known result at once, or nothing if there is
  // none. _getJson counts on this when it closes the connections.
  if (_busy) {
    co_return _lastInfo;
  }
  const auto life = _life.guard();
  _busy = true;
  std::optional<TorExitIpInfo> info;
  try {
    info = co_await _lookupChain();
  } catch (const std::exception& e) {
    if (life) {
      app::Logger::error(QStringLiteral("Direct IP check failed: ") + QString::fromUtf8(e.what()));
    }
  }
  // The service is gone, so not even _busy may be reset.
  if (!life) {
    co_return info;
  }
  _busy = false;
  // A failed check publishes nothing and hands back the previous result, so the last known address
  // is kept.
  if (!info) {
    co_return _lastInfo;
  }
  // Stored, and _busy cleared, before publishing, so a listener that asks again finds the new
  // result. An exception while publishing is only logged and does not cost the caller the result.
  _lastInfo = info;
  try {
    _ipStream.add(*info);
  } catch (const std::exception& e) {
    app::Logger::error(QStringLiteral("Failed to check Tor exit IP: ") + QString::fromUtf8(e.what()));
  }
  co_return info;
}

void TorExitIpService::startPeriodicChecks() {
  // Starting twice replaces the timer rather than running two.
  stopPeriodicChecks();
  _timer =
      _clock.periodic(_settings.period, [this] { async::detach(checkExitIp(), QStringLiteral("Tor exit IP check")); });
}

// Ends only the timer; a check already under way runs on.
void TorExitIpService::stopPeriodicChecks() { _timer.reset(); }

void TorExitIpService::dispose() {
  // Stopped first, so that the timer starts no new check once the stream is closed.
  stopPeriodicChecks();
  _ipStream.close();
}

}  // namespace zelk::tor
