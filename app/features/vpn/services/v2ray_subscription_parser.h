#pragma once

#include "foundation/time/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace zelk::vpn {

// A link list that could not be fetched. Its text names no part of the address beyond the
// scheme and host:port, which may carry a token.
class SubscriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tells proxy links from link-list addresses and fetches a list's links.
class V2raySubscriptionParser {
 public:
  // Thousands of links fit in far less; a longer list is refused while it arrives.
  static constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;

  struct Settings {
    time::Duration connectTimeout{15000};
    time::Duration receiveTimeout{20000};
  };

  // Begins with "vless://", "vmess://", "trojan://", "ss://" or "socks://" (case-sensitive).
  [[nodiscard]] static bool isDirectProxyUrl(const QString& text);
  // Begins with "http://" or "https://" (case-sensitive).
  [[nodiscard]] static bool isSubscriptionUrl(const QString& text);
  // Plain HTTP is refused except on loopback hosts: anyone on the path could swap the link.
  [[nodiscard]] static bool isAllowedSubscriptionUrl(const QUrl& url);

  // GETs the list (no backend headers or tokens) and gives its links in order. A 200 body
  // that decodes from Base64 to a text holding "://" is read decoded. Fails with
  // SubscriptionError for a refused address, any other status ("Subscription HTTP <status>"),
  // a failed or cut-off request, a list over kMaxListBytes, or a fetch over both time-outs together.
  [[nodiscard]] static QCoro::Task<QStringList> fetchAndParse(QString url, Settings settings);
  [[nodiscard]] static QCoro::Task<QStringList> fetchAndParse(QString url) { return fetchAndParse(url, Settings{}); }

  // The links of a list's body, in order: read decoded when it decodes from Base64 to a text
  // holding "://", as it is otherwise.
  [[nodiscard]] static QStringList linksOfList(const QByteArray& body);
  // The links in a text: a scheme (any case), "://", then up to a blank, '"' or '<'.
  [[nodiscard]] static QStringList findLinks(const QString& text);
  // All white space (CR included) removed, then standard or URL-safe Base64, padded or not,
  // then UTF-8. None on any failure.
  [[nodiscard]] static std::optional<QString> tryBase64Decode(const QString& text);

  V2raySubscriptionParser() = delete;
};

}  // namespace zelk::vpn
