/*
 * Sends the kill switch request from the application to the native plugin. registerWith() installs
 * the platform implementation and attaches the host; setKillSwitch() then looks up that host,
 * sends an encoded map over the channel, and resumes with the reply turned into a bool. Without a
 * living attached host the call fails before anything is sent.
 */
#include "plugin/app/vevidad_plugin.h"

#include "foundation/channels/method_channel.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/plugin_host.h"
#include "plugin/app/method_channel_vevidad_plugin.h"

namespace zelk::plugin {

namespace {
// The QPointer turns null when the host is destroyed, so a host that is gone reads the same as one
// never attached.
QPointer<channels::PluginHost>& attachedHost() {
  static QPointer<channels::PluginHost> host;
  return host;
}
}  // namespace

void VeviDadPlugin::attach(channels::PluginHost* host) { attachedHost() = host; }

QCoro::Task<bool> VeviDadPlugin::setKillSwitch(Allowlist allowlist, bool enabled) {
  QPointer<channels::PluginHost> host = attachedHost();
  if (!host) {
    throw channels::MissingPluginException(std::string("No implementation found for method setKillSwitch on channel ") +
                                           kMethodChannel);
  }
  const channels::MethodChannel channel(*host, kMethodChannel);
  channels::EncodableMap arguments{
      {channels::EncodableValue("enabled"), channels::EncodableValue(enabled)},
      {channels::EncodableValue("allowlist"), channels::EncodableValue(allowlist.toMap())},
  };
  const channels::EncodableValue reply = co_await channel.invokeMethod("setKillSwitch", std::move(arguments));
  if (reply.isNull()) {
    co_return false;
  }
  if (const bool* value = reply.getIf<bool>()) {
    co_return *value;
  }
  throw channels::ChannelException("setKillSwitch answered with a value that is not a bool");
}

void MethodChannelVeviDadPlugin::registerWith(channels::PluginHost& host) {
  VeviDadPluginPlatform::setInstance(std::make_unique<MethodChannelVeviDadPlugin>());
  VeviDadPlugin::attach(&host);
}

}  // namespace zelk::plugin
