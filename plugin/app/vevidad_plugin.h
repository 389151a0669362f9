#pragma once

#include "plugin/app/allowlist.h"

#include <QCoroTask>
#include <QPointer>

namespace zelk::channels {
class PluginHost;
}

namespace zelk::plugin {

// The application's side of the native plugin's method channel.
class VeviDadPlugin {
 public:
  static constexpr const char* kMethodChannel = "ver.ivedavu/vpn_methods";

  // Calls "setKillSwitch" with {"enabled": enabled, "allowlist": allowlist.toMap()} and gives
  // the reply as a bool (false for a null reply). Throws PlatformException for an error
  // reply, MissingPluginException when no native side answers (also before a host is
  // attached), ChannelException for a reply that is not a bool.
  [[nodiscard]] static QCoro::Task<bool> setKillSwitch(Allowlist allowlist, bool enabled);

  // The host whose plugins answer the channel; a destroyed host counts as none.
  static void attach(channels::PluginHost* host);

  VeviDadPlugin() = delete;
};

}  // namespace zelk::plugin
