/*
 * Asks the host for the signing key over a method channel and copies the bytes it gets; an answer
 * of another type or without bytes gives no key, while an exception from the call passes on to the
 * awaiting caller.
 */
#include "app/core/security/signing_key_source.h"

#include "foundation/channels/method_channel.h"

namespace zelk::security {

ChannelSigningKeySource::ChannelSigningKeySource(channels::PluginHost& host) : _host(host) {}

QCoro::Task<std::optional<QByteArray>> ChannelSigningKeySource::getSigningKey() {
  const channels::MethodChannel channel(_host, kChannel);
  const auto answer = co_await channel.invokeMethod("getSigningKey");
  if (const auto* bytes = answer.getIf<std::vector<std::uint8_t>>(); bytes && !bytes->empty()) {
    // The explicit length keeps zero bytes inside the key.
    co_return QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
  }
  co_return std::nullopt;
}

}  // namespace zelk::security
