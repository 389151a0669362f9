#pragma once

#include "v2ray_desktop_client/parser/link_uri.h"
#include "v2ray_desktop_client/parser/v2ray_url.h"

#include <QString>

namespace zelk::v2ray {

// The transport values of a link's query, "tcp" when it names none.
[[nodiscard]] TransportOptions transportFromQuery(const LinkUri& uri);

// Checks the scheme prefix, then reads the link as a URI.
[[nodiscard]] LinkUri parseLinkOf(const QString& url, const char* prefix);

}  // namespace zelk::v2ray
