#pragma once

#include "plugin/app/vevidad_plugin_platform.h"

namespace zelk::channels {
class PluginHost;
}

namespace zelk::plugin {

// The platform interface over the "ver.ivedavu/vpn_methods" channel.
class MethodChannelVeviDadPlugin final : public VeviDadPluginPlatform {
 public:
  MethodChannelVeviDadPlugin() : VeviDadPluginPlatform(token()) {}

  // Run once at start with the application's plugin host: installs this implementation and
  // gives VeviDadPlugin the host its channel calls go through.
  static void registerWith(channels::PluginHost& host);
};

}  // namespace zelk::plugin
