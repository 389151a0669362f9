#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace zelk::testing {

// A loopback server that answers every request in one hostile way, over TLS when given the
// test CA's folder. Large bodies are written only as fast as the client takes them, so the
// server itself holds little.
class HostileHttpServer : public QObject {
  Q_OBJECT

 public:
  enum class Mode {
    // {"success":true,"data": followed by `depth` '[' and as many ']', then '}'.
    deep,
    // Announces `size` bytes and sends them.
    sized,
    // Chunked, `size` bytes in 64 KB chunks.
    chunked,
    // Announces `size` bytes and sends one every `interval`.
    trickle,
    // Announces `size` bytes, sends half of them and closes.
    truncated,
    // Chunked, the first chunk's size near 2^63.
    chunkOverflow,
  };

  struct Options {
    Mode mode = Mode::sized;
    qint64 size = 1024;
    int depth = 100'000;
    std::chrono::milliseconds interval{2000};
    // Repeated to fill a body.
    QByteArray pattern = QByteArrayLiteral("vless://u@h.example:443?type=tcp#x\n");
    QString contentType = QStringLiteral("application/json");
  };

  // Plain HTTP when `certFolder` is empty; else TLS with its server.pem and server.key.
  explicit HostileHttpServer(Options options, const QString& certFolder = {}, QObject* parent = nullptr);
  ~HostileHttpServer() override;

  [[nodiscard]] QUrl origin() const;
  // Body bytes handed to sockets so far, over every connection.
  [[nodiscard]] qint64 bodyBytesSent() const { return _sent; }
  [[nodiscard]] int connections() const { return _connections; }

 private:
  struct Client;

  void _onConnection(QTcpSocket* socket);
  void _answer(const std::shared_ptr<Client>& client);
  void _pump(const std::shared_ptr<Client>& client);

  Options _options;
  bool _tls = false;
  QTcpServer* _server = nullptr;
  QByteArray _block;
  qint64 _sent = 0;
  int _connections = 0;
};

}  // namespace zelk::testing
