#pragma once

#include "v2ray_desktop_client/parser/v2ray_url.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zelk::v2ray {

// Turns one proxy link into xray's configuration document.
class V2rayParser {
 public:
  // Picks the link class by the scheme (case-sensitive, the text is not trimmed). Any bad
  // link fails with V2rayParserError(parseURI) and keeps the previously parsed link.
  QCoro::Task<> parse(QString link);

  // The document text; throws std::logic_error before a successful parse.
  [[nodiscard]] QString json() const;
  [[nodiscard]] int port() const { return _link ? _link->port() : 0; }
  [[nodiscard]] QString address() const { return _link ? _link->address() : QString(); }
  [[nodiscard]] const V2RayURL* link() const { return _link.get(); }

  // The synchronous form of parse().
  void parseNow(const QString& link);

 private:
  std::unique_ptr<V2RayURL> _link;
};

}  // namespace zelk::v2ray
