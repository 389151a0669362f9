/*
 * Builds the real tunnel client, directly or through a factory that fixes settings and clock
 * beforehand.
 */
#include "app/features/vpn/services/tunnel_client.h"

namespace zelk::vpn {

V2rayTunnelClient::V2rayTunnelClient(LogListener log, StatusListener status, v2ray::V2rayClientSettings settings,
                                     time::Clock& clock)
    : _client(std::move(log), std::move(status), std::move(settings), clock) {}

TunnelClientFactory V2rayTunnelClient::factory(v2ray::V2rayClientSettings settings, time::Clock& clock) {
  // Settings are copied into each client, so the factory can be called repeatedly; the clock is
  // held by reference and must outlive it.
  return [settings = std::move(settings), &clock](LogListener log, StatusListener status) {
    return std::make_unique<V2rayTunnelClient>(std::move(log), std::move(status), settings, clock);
  };
}

}  // namespace zelk::vpn
