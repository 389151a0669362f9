#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelk::v2ray {

// What a rewrite of "tun.json" comes to: the new file text (none: leave the file alone) and
// the note for the log (none: say nothing).
struct TunRewrite {
  std::optional<QByteArray> text;
  std::optional<QString> note;

  bool operator==(const TunRewrite&) const = default;
};

// Points the template's "local_local" DNS rule at the proxy server's domain taken from xray's
// document, so sing-box resolves that name outside the tunnel. Throws std::exception for an
// unreadable template or document; the caller logs it and keeps the file.
[[nodiscard]] TunRewrite rewriteTunTemplate(const QByteArray& templateText, const QString& xrayConfig);

// Not empty, no dotted quad and no ":" (which rules out IPv6 literals).
[[nodiscard]] bool isDomain(const std::string& text);

}  // namespace zelk::v2ray
