/*
 * Asks a plugin host whether a wallet is available and turns every failure into false, so callers
 * need no error handling. Without a host, or once it has been destroyed, the answer is false and
 * no call is made.
 */
#include "app/features/payment/mobile_wallet_service.h"

#include "foundation/channels/method_channel.h"
#include "foundation/channels/plugin_host.h"

#include <exception>

namespace zelk::payment {

DefaultMobileWalletService::DefaultMobileWalletService(channels::PluginHost* host) : _host(host) {}

QCoro::Task<bool> DefaultMobileWalletService::isWalletAvailable() {
  QPointer<channels::PluginHost> host = _host;
  if (!host) {
    co_return false;
  }
  bool available = false;
  try {
    // Creating the channel is inside the try as well, so an exception from it also means false.
    const channels::MethodChannel channel(*host, "vuz.edazozu.raveda");
    const auto reply = co_await channel.invokeMethod("isWalletAvailable");
    if (const bool* value = reply.getIf<bool>()) {
      available = *value;
    }
  } catch (const std::exception&) {
    available = false;
  }
  co_return available;
}

}  // namespace zelk::payment
