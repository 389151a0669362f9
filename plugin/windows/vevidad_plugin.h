#pragma once

#include "foundation/channels/native/plugin_registrar.h"

namespace zelk::plugin {

// The plugin object the registrar owns. All of the plugin's state lives in
// process-wide objects: the runtime, the relay manager and the dispatcher.
class VeviDadPlugin : public channels::native::Plugin {
 public:
  static constexpr const char* kMethodChannel = "ver.ivedavu/vpn_methods";
  static constexpr const char* kEventChannel = "ver.ivedavu/vpn_events";

  // Opens both channels, hands the plugin to the registrar and initialises the
  // runtime before returning.
  static void RegisterWithRegistrar(channels::native::PluginRegistrar* registrar);

  ~VeviDadPlugin() override = default;
};

// Once per process: finds the service (five tries, 500 ms apart) and
// remembers the application directory. Later calls return at once.
bool EnsureRuntimeInitialized();

}  // namespace zelk::plugin
