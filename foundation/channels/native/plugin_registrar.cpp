/*
 * Keeps one PluginRegistrar for each C registrar handle in a process-wide map. ForHandle checks
 * the handle, looks it up, and on a miss builds the object and asks the application to call
 * _onDestroyed at shutdown, which takes the object out of the map and destroys it. Pointers from
 * ForHandle are valid until that callback.
 */
#include "foundation/channels/native/plugin_registrar.h"

#include <map>
#include <mutex>

namespace zelk::channels::native {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<ZelkPluginRegistrar*, std::unique_ptr<PluginRegistrar>> registrars;
};

// Never destroyed: at process exit the application's side may already be gone,
// and tearing down handlers would call into it.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

// The tests run left to right, so each pointer is checked before it is read through. A struct_size
// above ours passes, while a smaller one would lack fields used here.
bool compatible(const ZelkPluginRegistrar* handle) {
  return handle != nullptr && handle->abi_version == ZELK_PLUGIN_ABI_VERSION &&
         handle->struct_size >= sizeof(ZelkPluginRegistrar) && handle->messenger != nullptr &&
         handle->add_destruction_callback != nullptr && handle->messenger->abi_version == ZELK_PLUGIN_ABI_VERSION &&
         handle->messenger->struct_size >= sizeof(ZelkMessenger) && handle->messenger->send != nullptr &&
         handle->messenger->set_message_handler != nullptr && handle->messenger->send_response != nullptr;
}

}  // namespace

PluginRegistrar* PluginRegistrar::ForHandle(ZelkPluginRegistrar* handle) {
  if (!compatible(handle)) {
    return nullptr;
  }
  auto& reg = registry();
  {
    const std::lock_guard lock(reg.mutex);
    if (const auto it = reg.registrars.find(handle); it != reg.registrars.end()) {
      return it->second.get();
    }
  }
  std::unique_ptr<PluginRegistrar> made(new PluginRegistrar(handle->messenger));
  PluginRegistrar* result = made.get();
  {
    const std::lock_guard lock(reg.mutex);
    // Two threads can both miss the lookup above and build an object. The first to get here is
    // kept; the other returns the stored one and skips the callback, so it is registered once per
    // handle.
    const auto [it, inserted] = reg.registrars.emplace(handle, std::move(made));
    if (!inserted) {
      return it->second.get();
    }
  }
  handle->add_destruction_callback(handle->host_data, &_onDestroyed, handle);
  return result;
}

PluginRegistrar::PluginRegistrar(const ZelkMessenger* messenger)
    : _messenger(std::make_unique<BinaryMessenger>(messenger)) {}

PluginRegistrar::~PluginRegistrar() {
  // Plugins first: their channels' handlers may still be reached through the messenger.
  _plugins.clear();
  _messenger.reset();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) { _plugins.push_back(std::move(plugin)); }

void PluginRegistrar::_onDestroyed(void* handle) {
  // Declared outside the locked block, so plugin destructors run after the mutex is released; one
  // that called ForHandle under it would deadlock.
  std::unique_ptr<PluginRegistrar> registrar;
  auto& reg = registry();
  {
    const std::lock_guard lock(reg.mutex);
    const auto it = reg.registrars.find(static_cast<ZelkPluginRegistrar*>(handle));
    if (it == reg.registrars.end()) {
      return;
    }
    registrar = std::move(it->second);
    reg.registrars.erase(it);
  }
}

}  // namespace zelk::channels::native
