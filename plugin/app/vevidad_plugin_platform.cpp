/*
 * Holds the current platform implementation and accepts a replacement only if it carries the
 * address of kToken. A null pointer skips that check and clears the instance.
 */
#include "plugin/app/vevidad_plugin_platform.h"

#include <stdexcept>

namespace zelk::plugin {

namespace {
std::unique_ptr<VeviDadPluginPlatform>& current() {
  static std::unique_ptr<VeviDadPluginPlatform> platform;
  return platform;
}
// Its address is the token; the value is not read.
const char kToken = 0;
}  // namespace

const void* VeviDadPluginPlatform::token() { return &kToken; }

VeviDadPluginPlatform* VeviDadPluginPlatform::instance() { return current().get(); }

void VeviDadPluginPlatform::setInstance(std::unique_ptr<VeviDadPluginPlatform> platform) {
  if (platform && platform->_token != token()) {
    throw std::logic_error("Platform implementation does not carry the interface's token");
  }
  current() = std::move(platform);
}

}  // namespace zelk::plugin
