/*
 * Passes the host's C registrar on to the plugin's C++ registration, and registers nothing if no
 * wrapper comes back.
 */
#include "foundation/channels/plugin_abi.h"
#include "plugin/windows/vevidad_plugin.h"

extern "C" ZELK_PLUGIN_EXPORT void VeviDadPluginRegisterWithRegistrar(ZelkPluginRegistrar* registrar) {
  auto* wrapped = zelk::channels::native::PluginRegistrar::ForHandle(registrar);
  if (wrapped == nullptr) {
    return;
  }
  zelk::plugin::VeviDadPlugin::RegisterWithRegistrar(wrapped);
}
