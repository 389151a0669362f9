#include "app/features/vpn/services/v2ray_subscription_parser.h"

#include "app/core/api/bounded_reply_body.h"
#include "app/features/vpn/services/link_redaction.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <array>
#include <memory>
#include <string_view>
#include <type_traits>

namespace zelk::vpn {

namespace {

// What Qt's network thread may read past the largest list before the size check refuses it.
constexpr qint64 kReadAheadBytes = 64 * 1024;

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

std::optional<QByteArray> decodeBase64(QByteArray data, QByteArray::Base64Options alphabet) {
  switch (data.size() % 4) {
    case 1:
      return std::nullopt;
    case 2:
      data.append("==");
      break;
    case 3:
      data.append('=');
      break;
    default:
      break;
  }
  auto result = QByteArray::fromBase64Encoding(data, alphabet | QByteArray::AbortOnBase64DecodingErrors);
  if (!result) {
    return std::nullopt;
  }
  return *result;
}

}  // namespace

bool V2raySubscriptionParser::isDirectProxyUrl(const QString& text) {
  for (const char* scheme : {"vless://", "vmess://", "trojan://", "ss://", "socks://"}) {
    if (text.startsWith(QLatin1String(scheme))) {
      return true;
    }
  }
  return false;
}

bool V2raySubscriptionParser::isSubscriptionUrl(const QString& text) {
  return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

bool V2raySubscriptionParser::isAllowedSubscriptionUrl(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) {
    return false;
  }
  if (url.scheme() == QLatin1String("https")) {
    return true;
  }
  return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

namespace {

// Outside both alphabets a character lets neither decoding take the text, so a plain list is
// told at its first one.
bool inBase64Alphabets(char16_t u) {
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
         u == '-' || u == '_' || u == '=';
}

// Base64 without blanks, by either alphabet, as bytes.
std::optional<QByteArray> decodeCompactBytes(const QByteArray& compact) {
  if (compact.isEmpty()) {
    return std::nullopt;
  }
  auto bytes = decodeBase64(compact, QByteArray::Base64Encoding);
  if (!bytes) {
    bytes = decodeBase64(compact, QByteArray::Base64UrlEncoding);
  }
  return bytes;
}

// Bytes read as UTF-8; none when they are not.
std::optional<QString> utf8Text(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8(bytes);
  if (utf8.hasError()) {
    return std::nullopt;
  }
  return decoded;
}

// Base64 without blanks, by either alphabet, read as UTF-8.
std::optional<QString> decodeCompact(const QByteArray& compact) {
  const auto bytes = decodeCompactBytes(compact);
  return bytes ? utf8Text(*bytes) : std::nullopt;
}

bool isAscii(const QByteArray& bytes) {
  return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The bytes of ASCII Base64 text, its ASCII blanks skipped, in one pass: the same bytes, and
// the same refusals, as removing the blanks and decoding by the standard alphabet, then by the
// URL-safe one, padded or not (a length of 4n + 1 is refused; '=' only as the last one or two of
// the padded text). None when it is not Base64, which a plain list shows at its first ':'.
std::optional<QByteArray> decodeAsciiBase64(const QByteArray& body) {
  static const auto kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 26; ++i) {
      values['A' + i] = static_cast<std::int8_t>(i);
      values['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) {
      values['0' + i] = static_cast<std::int8_t>(52 + i);
    }
    values['+'] = values['-'] = 62;
    values['/'] = values['_'] = 63;
    return values;
  }();
  QByteArray out(body.size() / 4 * 3 + 3, Qt::Uninitialized);
  auto* write = reinterpret_cast<unsigned char*>(out.data());
  std::uint32_t bits = 0;
  int held = 0;
  qsizetype count = 0;   // the characters other than blanks, '=' included
  qsizetype equals = 0;  // the '=' among them, which must all come last
  bool standard = false;
  bool urlSafe = false;
  for (const char c : body) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      continue;
    }
    ++count;
    if (c == '=') {
      ++equals;
      continue;
    }
    const std::int8_t value = kValues[static_cast<unsigned char>(c)];
    if (value < 0 || equals > 0) {
      return std::nullopt;
    }
    standard = standard || c == '+' || c == '/';
    urlSafe = urlSafe || c == '-' || c == '_';
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      *write++ = static_cast<unsigned char>(bits >> held);
      bits &= (1u << held) - 1;
    }
  }
  // Padded to a multiple of four, the text may end in one or two '=' and hold no other.
  const qsizetype padding = (4 - count % 4) % 4;
  if (count == 0 || count % 4 == 1 || (standard && urlSafe) || equals + padding > 2) {
    return std::nullopt;
  }
  out.truncate(reinterpret_cast<char*>(write) - out.constData());
  return out;
}

// As the pattern (vmess|vless|trojan|ss|socks)://[^\s"<]+ matched without regard to case would
// find them, leftmost first, read by hand: a list runs to a hundred thousand links. Over UTF-16
// text, or over the bytes of an ASCII one (which are its text), each link made by `make` from
// its start and length.
template <typename Char, typename Make>
QStringList scanLinks(const Char* data, qsizetype size, Make make) {
  QStringList links;
  auto isEnd = [](Char c) { return c == ' ' || (c >= 9 && c <= 13) || c == '"' || c == '<'; };
  // One letter of a scheme, as caseless Unicode matching takes it (the long s and the Kelvin
  // sign fold to "s" and "k"; neither is ASCII).
  auto folded = [](Char c) -> char16_t {
    if (c >= 'A' && c <= 'Z') {
      return static_cast<char16_t>(c - 'A' + 'a');
    }
    if constexpr (sizeof(Char) > 1) {
      if (c == 0x017F) {
        return 's';
      }
      if (c == 0x212A) {
        return 'k';
      }
    }
    return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(c));
  };
  // The longest scheme that ends right before `colon` and begins no earlier than `from`.
  auto schemeStart = [&](qsizetype colon, qsizetype from) -> qsizetype {
    static constexpr std::u16string_view kSchemes[] = {u"trojan", u"vmess", u"vless", u"socks", u"ss"};
    for (const std::u16string_view scheme : kSchemes) {
      const auto length = static_cast<qsizetype>(scheme.size());
      const qsizetype start = colon - length;
      if (start < from) {
        continue;
      }
      qsizetype i = 0;
      while (i < length && folded(data[start + i]) == scheme[i]) {
        ++i;
      }
      if (i == length) {
        return start;
      }
    }
    return -1;
  };
  const std::basic_string_view<Char> text(data, static_cast<std::size_t>(size));
  static constexpr Char kSeparator[] = {':', '/', '/'};
  const std::basic_string_view<Char> separator(kSeparator, 3);
  auto next = [&](qsizetype at) -> qsizetype {
    const auto found = text.find(separator, static_cast<std::size_t>(at));
    return found == std::basic_string_view<Char>::npos ? -1 : static_cast<qsizetype>(found);
  };
  qsizetype from = 0;
  for (qsizetype colon = next(from); colon >= 0; colon = next(colon + 1)) {
    const qsizetype start = schemeStart(colon, from);
    if (start < 0) {
      continue;
    }
    qsizetype end = colon + 3;
    while (end < size && !isEnd(data[end])) {
      ++end;
    }
    if (end == colon + 3) {
      continue;
    }
    links.append(make(start, end - start));
    from = end;
    colon = end - 1;
  }
  return links;
}

// The links of an ASCII text, read from its bytes: only the links become strings.
QStringList findAsciiLinks(const QByteArray& bytes) {
  return scanLinks(bytes.constData(), bytes.size(), [&](qsizetype start, qsizetype length) {
    return QString::fromLatin1(bytes.constData() + start, length);
  });
}

}  // namespace

std::optional<QString> V2raySubscriptionParser::tryBase64Decode(const QString& text) {
  // Written straight into place: lists run to megabytes.
  QByteArray compact(text.size(), Qt::Uninitialized);
  char* out = compact.data();
  for (const QChar c : text) {
    if (c.isSpace()) {
      continue;
    }
    if (!inBase64Alphabets(c.unicode())) {
      return std::nullopt;
    }
    *out++ = static_cast<char>(c.unicode());
  }
  compact.truncate(out - compact.constData());
  return decodeCompact(compact);
}

QStringList V2raySubscriptionParser::linksOfList(const QByteArray& body) {
  if (!isAscii(body)) {
    QString text = QString::fromUtf8(body);
    if (auto decoded = tryBase64Decode(text); decoded && decoded->contains(QStringLiteral("://"))) {
      text = *decoded;
    }
    return findLinks(text);
  }
  // As above, read from the bytes: in ASCII they are the text, and its blanks are ASCII ones.
  if (auto bytes = decodeAsciiBase64(body)) {
    // Decoded ASCII is UTF-8 as it is; anything else is read as the text it decodes to.
    if (isAscii(*bytes)) {
      if (bytes->contains("://")) {
        return findAsciiLinks(*bytes);
      }
    } else if (auto decoded = utf8Text(*bytes); decoded && decoded->contains(QStringLiteral("://"))) {
      return findLinks(*decoded);
    }
  }
  return findAsciiLinks(body);
}

QStringList V2raySubscriptionParser::findLinks(const QString& text) {
  return scanLinks(reinterpret_cast<const char16_t*>(text.constData()), text.size(),
                   [&](qsizetype start, qsizetype length) { return text.mid(start, length); });
}

QCoro::Task<QStringList> V2raySubscriptionParser::fetchAndParse(QString url, Settings settings) {
  const QUrl address(url);
  const QString shown = LinkRedaction::schemeAndHostPort(url);
  if (!isAllowedSubscriptionUrl(address)) {
    throw SubscriptionError(QStringLiteral("Subscription address must use https: %1").arg(shown).toStdString());
  }
  // A client of its own for this one request: none of the backend's headers or tokens.
  auto manager = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request(address);
  request.setTransferTimeout(static_cast<int>(settings.receiveTimeout.count()));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Qt's network thread reads on while this thread is busy: without a bound of its own it takes
  // in as much as the host sends until the size check below next runs. Its buffer holds a little
  // more than the largest list, and over HTTP/2 the host may have no more than that under way.
  api::BoundedReplyBody::limitReadAhead(request, kMaxListBytes, kReadAheadBytes);
  QNetworkReply* raw = manager->get(request);
  std::unique_ptr<QNetworkReply> reply(raw);

  // Nothing comes back at all within the connect time-out: give up.
  bool connected = false;
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&connected] { connected = true; });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&connected] { connected = true; });
  QTimer connectGuard;
  connectGuard.setSingleShot(true);
  QObject::connect(&connectGuard, &QTimer::timeout, raw, [raw, &connected] {
    if (!connected && raw->isRunning()) {
      raw->abort();
    }
  });
  connectGuard.start(static_cast<int>(settings.connectTimeout.count()));
  // The transfer time-out bounds only silence; a byte now and then is bounded by this.
  bool timedOut = false;
  QTimer total;
  total.setSingleShot(true);
  QObject::connect(&total, &QTimer::timeout, raw, [raw, &timedOut] {
    timedOut = true;
    raw->abort();
  });
  total.start(static_cast<int>((settings.connectTimeout + settings.receiveTimeout).count()));
  // A list too long is refused as soon as its announced length or its received bytes show it.
  api::BoundedReplyBody list(raw, kMaxListBytes, kReadAheadBytes);

  co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
  connectGuard.stop();
  total.stop();
  list.takeRest();

  if (list.tooLarge()) {
    throw SubscriptionError(QStringLiteral("Subscription list from %1 is larger than %2 MB")
                                .arg(shown)
                                .arg(kMaxListBytes / (1024 * 1024))
                                .toStdString());
  }
  if (timedOut) {
    throw SubscriptionError(
        QStringLiteral("Subscription request to %1 failed: it took longer than %2 s")
            .arg(shown)
            .arg(std::chrono::duration_cast<std::chrono::seconds>(settings.connectTimeout + settings.receiveTimeout)
                     .count())
            .toStdString());
  }

  const auto status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    const auto name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(raw->error());
    throw SubscriptionError(QStringLiteral("Subscription request to %1 failed: %2")
                                .arg(shown, QString::fromLatin1(name ? name : "unknown"))
                                .toStdString());
  }
  // A status came, but the body was cut short: a part of the list is no list.
  if (raw->error() != QNetworkReply::NoError && int(raw->error()) < 100) {
    const auto name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(raw->error());
    throw SubscriptionError(QStringLiteral("Subscription request to %1 failed: %2 before the list was complete")
                                .arg(shown, QString::fromLatin1(name ? name : "unknown"))
                                .toStdString());
  }
  const QByteArray& body = list.body();
  if (status.toInt() != 200 || body.isEmpty()) {
    throw SubscriptionError(QStringLiteral("Subscription HTTP %1").arg(status.toInt()).toStdString());
  }
  co_return linksOfList(body);
}

}  // namespace zelk::vpn
