#pragma once

#include "foundation/channels/native/plugin_registrar.h"

namespace zelk::plugin {

// The plugin object the registrar owns. All of the plugin's state lives in
// process-wide objects: the runtime, the relay manager and the dispatcher.
class VeviDadPlugin : public channels::native::Plugin {
 public:
  static constexpr const char* kMethodChannel = "ver.ivedavu/vpn_methods";
  static constexpr const char* kEventChannel = "ver.ivedavu/vpn_events";

  // Opens both channels, hands the plugin to the registrar and starts the
  // runtime's initialisation, which goes on beside the caller.
  static void RegisterWithRegistrar(channels::native::PluginRegistrar* registrar);

  ~VeviDadPlugin() override = default;
};

// Once per process: remembers the application directory and starts finding the
// service (five tries, 500 ms apart) on a thread of its own, so the caller never
// waits for it. Method calls that come meanwhile are held and served in order as
// soon as it is done. Later calls return at once.
bool EnsureRuntimeInitialized();

}  // namespace zelk::plugin
