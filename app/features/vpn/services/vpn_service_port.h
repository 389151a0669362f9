#pragma once

#include "app/features/vpn/models/vpn_config.h"
#include "app/features/vpn/models/vpn_connection_state.h"
#include "app/features/vpn/services/queued_broadcast.h"
#include "foundation/async/cancel_token.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zelk::vpn {

// The engine's view of the tunnel. Connect, disconnect and reconnect take the token of the
// engine's run they belong to: every state report a call causes carries the token's id, and
// the steps of a connect end once its token is cancelled.
class VpnServicePort {
 public:
  using Token = async::CancelToken;

  virtual ~VpnServicePort() = default;

  // Completes once the tunnel is up; fails with a VpnException. A disconnect, a reconnect, a
  // newer connect or the token's cancel meanwhile ends it at once with "CONNECT_CANCELLED"
  // and nothing announced.
  virtual QCoro::Task<> connect(VpnConfig config, Token token = Token()) = 0;
  // Completes once the tunnel is down; fails with "DISCONNECT_FAILED". The token only names
  // the run: a stop always runs to its end.
  virtual QCoro::Task<> disconnect(Token token = Token()) = 0;
  // Connects again with the last configuration that came up; "NO_CONFIG" without one.
  virtual QCoro::Task<> reconnect(Token token = Token()) = 0;
  virtual QCoro::Task<bool> requestVpnPermission() = 0;
  // The state as the service last knew it.
  virtual QCoro::Task<VpnConnectionState> queryNativeStatus() = 0;

  virtual QueuedBroadcast<VpnStateReport>& connectionState() = 0;
  virtual QueuedBroadcast<VpnConnectionEvent>& connectionEvents() = 0;
  // The last tunnel error line or failure text of the current attempt.
  [[nodiscard]] virtual std::optional<QString> lastError() const = 0;
  // Stops the tunnel in the background and closes the streams; the service is not used again.
  virtual void dispose() = 0;
};

}  // namespace zelk::vpn
