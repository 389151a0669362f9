#pragma once

#include <QString>

namespace zelk::vpn {

class ServerSyncHandler {
 public:
  // The request's "peer_public_key": SHA-256 of 32 secure random bytes in padded Base64
  // (44 characters), new at every call. Nothing derives a key pair from it.
  [[nodiscard]] QString getPublicKey() const;
};

}  // namespace zelk::vpn
