#pragma once

#include <QHostAddress>
#include <QTcpSocket>

namespace zelk::testing {

// Whether something listens on a loopback port (the tunnel's local proxy, say).
inline bool portAccepts(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(300);
}

}  // namespace zelk::testing
