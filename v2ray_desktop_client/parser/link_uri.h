#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::v2ray {

// A proxy link read as a generic URI: scheme://[user-info@]host[:port][/path][?query][#remark].
// Fails with std::invalid_argument("url is invalid") for text that is no such URI: a blank or
// control character anywhere (the remark included), a user-info or host with characters the
// URI grammar forbids or a broken "%" escape, an IPv6 literal that is no IPv6 address, or a
// port past 65535.
struct LinkUri {
  std::string scheme;
  // Exactly as written, not percent-decoded.
  std::string userInfo;
  // Whether the authority names a user-info at all ("@" before the host), even an empty one.
  bool hasUserInfo = false;
  // Lower-cased; an IPv6 literal without its brackets.
  std::string host;
  std::optional<int> port;
  std::string path;
  // The raw query text, "" when the link has none.
  std::string query;
  // Percent-decoded, "+" read as a blank; a later key wins.
  std::map<std::string, std::string> queryParameters;

  [[nodiscard]] static LinkUri parse(std::string_view text);

  [[nodiscard]] int portOr(int fallback) const { return port.value_or(fallback); }
  [[nodiscard]] std::optional<std::string> queryValue(const std::string& key) const;
};

}  // namespace zelk::v2ray
