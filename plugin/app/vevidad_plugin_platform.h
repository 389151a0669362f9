#pragma once

#include <memory>

namespace zelk::plugin {

// The plugin's platform interface. Implementations prove they derive from it by passing the
// token given to them at construction; nothing calls through the instance today.
class VeviDadPluginPlatform {
 public:
  virtual ~VeviDadPluginPlatform() = default;

  [[nodiscard]] static VeviDadPluginPlatform* instance();
  // Throws std::logic_error for an implementation built without the interface's token.
  static void setInstance(std::unique_ptr<VeviDadPluginPlatform> platform);

 protected:
  explicit VeviDadPluginPlatform(const void* token) : _token(token) {}
  [[nodiscard]] static const void* token();

 private:
  const void* _token;
};

}  // namespace zelk::plugin
