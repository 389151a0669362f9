#pragma once

#include "foundation/channels/native/binary_messenger.h"
#include "foundation/channels/plugin_abi.h"

#include <memory>
#include <vector>

namespace zelk::channels::native {

// Base of a plugin object that the registrar owns.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

// The plugin's side of one C registrar handle.
class PluginRegistrar {
 public:
  // The registrar object for the handle, made on first request and kept one
  // per handle. It is destroyed, with its plugins, channels and handlers, on
  // the UI thread when the application shuts its side down. Null for a null
  // handle or one built for another interface version.
  [[nodiscard]] static PluginRegistrar* ForHandle(ZelkPluginRegistrar* handle);

  ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  [[nodiscard]] BinaryMessenger* messenger() { return _messenger.get(); }

  // The registrar owns the plugin and destroys it with itself.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 private:
  explicit PluginRegistrar(const ZelkMessenger* messenger);
  static void _onDestroyed(void* handle);

  std::unique_ptr<BinaryMessenger> _messenger;
  std::vector<std::unique_ptr<Plugin>> _plugins;
};

}  // namespace zelk::channels::native
