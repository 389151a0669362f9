#include "v2ray_desktop_client/parser/link_uri.h"

#include "v2ray_desktop_client/utils/text_codec.h"

#include <QHostAddress>
#include <QString>

#include <algorithm>
#include <stdexcept>

namespace zelk::v2ray {

namespace {

[[noreturn]] void invalid() { throw std::invalid_argument("url is invalid"); }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Blanks and control characters never belong to a link; other text is taken as written.
bool isForbidden(char c) {
  // char may be signed: without the cast, bytes from 0x80 up would be negative and count as
  // blanks.
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every "%" opens an escape of two hex digits.
bool escapesAreWhole(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound is tested first: "%4" has size 2, so i + 2 reaches the end and nothing past it is
    // read.
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return false;
    }
  }
  return true;
}

// Unreserved characters, sub-delims and escapes; text past ASCII is taken as written.
bool isNameChar(char c) {
  static constexpr std::string_view kAllowed = "-._~%!$&'()*+,;=";
  return isAlpha(c) || isDigit(c) || kAllowed.find(c) != std::string_view::npos ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isRegisteredName(std::string_view text) {
  // isNameChar lets "%" through by itself, so broken escapes are caught by this second pass.
  return std::all_of(text.begin(), text.end(), isNameChar) && escapesAreWhole(text);
}

// A user-info may also hold ":"; "[", "]" and a second "@" never belong to it.
bool isUserInfo(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ':' || isNameChar(c); }) &&
         escapesAreWhole(text);
}

// Zone ids ("%") are left out: a proxy server is never addressed by a link-local interface.
bool isIpv6Literal(std::string_view text) {
  if (text.empty() || text.find('%') != std::string_view::npos) {
    return false;
  }
  const QHostAddress address(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  return address.protocol() == QAbstractSocket::IPv6Protocol;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::map<std::string, std::string> splitQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) {
      end = query.size();
    }
    const auto element = query.substr(start, end - start);
    const auto equals = element.find('=');
    const auto rawKey = element.substr(0, equals);
    // Split at the first "=": "path=/x?a=b" gives the value "/x?a=b", and "flag" alone gives an
    // empty one.
    const auto rawValue = equals == std::string_view::npos ? std::string_view{} : element.substr(equals + 1);
    // Empty elements, as in "a=1&&b=2", and those without a key, as in "=1", are skipped rather
    // than refused.
    if (!rawKey.empty()) {
      auto key = percentDecode(rawKey, true);
      auto value = percentDecode(rawValue, true);
      if (!key || !value) {
        invalid();
      }
      out[*key] = *value;
    }
    // After the last element this passes query.size() and ends the loop; an empty query takes one
    // round and gives an empty map.
    start = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> LinkUri::queryValue(const std::string& key) const {
  const auto it = queryParameters.find(key);
  if (it == queryParameters.end()) {
    return std::nullopt;
  }
  return it->second;
}

LinkUri LinkUri::parse(std::string_view text) {
  LinkUri uri;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
    invalid();
  }
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
      invalid();
    }
  }
  uri.scheme = lower(text.substr(0, colon));
  auto rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") {
    invalid();
  }
  rest.remove_prefix(2);

  // The remark is not read, but it is part of the link: a blank or control character there
  // is refused as anywhere else, and it still ends the parts before it.
  if (std::any_of(rest.begin(), rest.end(), isForbidden)) {
    invalid();
  }
  // Cut before "?" is sought, so "h?a=1#b?c" has the query "a=1".
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    uri.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  const auto slash = rest.find('/');
  const auto authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    uri.path = std::string(rest.substr(slash));
  }

  auto hostPort = authority;
  // The last "@" ends the user-info; an earlier one, as in "a@b@host", then fails isUserInfo().
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto userInfo = authority.substr(0, at);
    if (!isUserInfo(userInfo)) {
      invalid();
    }
    uri.userInfo = std::string(userInfo);
    uri.hasUserInfo = true;
    hostPort = authority.substr(at + 1);
  }

  std::string_view portText;
  bool hasPort = false;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const auto close = hostPort.find(']');
    if (close == std::string_view::npos) {
      invalid();
    }
    const auto literal = hostPort.substr(1, close - 1);
    if (!isIpv6Literal(literal)) {
      invalid();
    }
    uri.host = lower(literal);
    const auto after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        invalid();
      }
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    // An IPv6 address without brackets, such as "::1", leaves ":" in the host and fails the name
    // check.
    const auto portColon = hostPort.rfind(':');
    const auto host = hostPort.substr(0, portColon);
    if (portColon != std::string_view::npos) {
      hasPort = true;
      portText = hostPort.substr(portColon + 1);
    }
    if (!isRegisteredName(host)) {
      invalid();
    }
    uri.host = lower(host);
  }
  if (uri.host.empty()) {
    invalid();
  }
  // A bare "host:" is accepted and leaves the port unset, so portOr() gives its fallback.
  if (hasPort && !portText.empty()) {
    // At most five digits keep std::stoi within int: 99999 still converts and is then refused by
    // the range check.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), isDigit)) {
      invalid();
    }
    const int port = std::stoi(std::string(portText));
    if (port > 65535) {
      invalid();
    }
    uri.port = port;
  }
  uri.queryParameters = splitQuery(uri.query);
  return uri;
}

}  // namespace zelk::v2ray
