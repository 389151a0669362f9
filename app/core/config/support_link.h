#pragma once

#include <QString>

namespace zelk::app {

// The service's support chat in a messenger; opened for users without a code and from the
// tariff pages.
inline const QString kSupportChatLink = QStringLiteral("https://t.me/zelk_support");

}  // namespace zelk::app
