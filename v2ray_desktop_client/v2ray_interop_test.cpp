// xray's documents against a real core of the same family: Debian's v2ray runs our document
// as the client and carries a request to a local HTTP server through a v2ray server of the
// link's protocol.
#include "testing/support/task_helpers.h"
#include "testing/support/loopback.h"
#include "v2ray_desktop_client/parser/v2ray_parser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace zelk::v2ray {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kV2ray = "/usr/bin/v2ray";
constexpr auto kOpenssl = "/usr/bin/openssl";
constexpr auto kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

using zelk::testing::connectLoopback;
using zelk::testing::freeLoopbackPort;

bool waitForPort(int port) {
  return testing::waitUntil(
      [port] {
        const int fd = connectLoopback(port);
        if (fd >= 0) {
          ::close(fd);
        }
        return fd >= 0;
      },
      10s);
}

// Answers every request with "hello through the tunnel".
class HttpServer {
 public:
  HttpServer() : _port(freeLoopbackPort()) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(_listener, 16);
    _thread = std::thread([this] {
      while (true) {
        const int client = ::accept(_listener, nullptr, nullptr);
        if (client < 0) {
          return;
        }
        std::string request;
        char buffer[1024];
        ssize_t n = 0;
        while (request.find("\r\n\r\n") == std::string::npos && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
          request.append(buffer, static_cast<size_t>(n));
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 24\r\nConnection: close\r\n\r\nhello through the tunnel";
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~HttpServer() {
    ::shutdown(_listener, SHUT_RDWR);
    ::close(_listener);
    _thread.join();
  }
  [[nodiscard]] int port() const { return _port; }

 private:
  int _port;
  int _listener = -1;
  std::thread _thread;
};

// A GET to 127.0.0.1:<target> through the SOCKS5 port; the raw answer, "" on any failure.
std::string getThroughSocks(int socksPort, int target) {
  return zelk::testing::throughSocks(socksPort, target,
                                     "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

struct InteropCase {
  const char* name;
  bool tls;
  // The server's inbound, without port and stream settings.
  const char* serverInbound;
  // The link, "%1" standing for the server's port; for vmess the link's JSON.
  QString link;
  bool vmess = false;
};

QString b64(const char* text) { return QString::fromLatin1(QByteArray(text).toBase64()); }

const std::vector<InteropCase>& interopCases() {
  static const std::vector<InteropCase> cases = {
      {"vless_none", false,
       R"({"protocol":"vless","settings":{"clients":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811"}],"decryption":"none"}})",
       QString("vless://") + kUuid + "@127.0.0.1:%1?type=tcp#plain"},
      {"vless_tls", true,
       R"({"protocol":"vless","settings":{"clients":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811"}],"decryption":"none"}})",
       QString("vless://") + kUuid + "@127.0.0.1:%1?type=tcp&security=tls&sni=localhost&alpn=h2,http/1.1"},
      {"vmess", true,
       R"({"protocol":"vmess","settings":{"clients":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","alterId":0}]}})",
       R"({"v":"2","add":"127.0.0.1","port":"%1","id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","net":"tcp","type":"none","host":"localhost"})",
       true},
      {"trojan", true, R"({"protocol":"trojan","settings":{"clients":[{"password":"trojan-secret"}]}})",
       "trojan://trojan-secret@127.0.0.1:%1?type=tcp&sni=localhost"},
      // Without a query the link names no server name; the core then takes the address, so
      // the certificate is checked against a host name here.
      {"trojan_without_query", true, R"({"protocol":"trojan","settings":{"clients":[{"password":"trojan-secret"}]}})",
       "trojan://trojan-secret@localhost:%1"},
      {"shadowsocks", false,
       R"({"protocol":"shadowsocks","settings":{"method":"aes-256-gcm","password":"ss-secret","network":"tcp"}})",
       "ss://" + b64("aes-256-gcm:ss-secret") + "@127.0.0.1:%1#ss"},
      {"socks", false,
       R"({"protocol":"socks","settings":{"auth":"password","accounts":[{"user":"alice","pass":"wonder"}]}})",
       "socks://" + b64("alice:wonder") + "@127.0.0.1:%1"},
  };
  return cases;
}

class RealCore : public ::testing::TestWithParam<InteropCase> {
 protected:
  void SetUp() override {
    if (!QFile::exists(kV2ray)) {
      GTEST_SKIP() << "Debian's v2ray is not installed (" << kV2ray << "); scripts/setup installs it";
    }
    ASSERT_TRUE(_tmp.isValid());
  }

  void TearDown() override {
    for (auto* process : {&_server, &_client}) {
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
      }
    }
  }

  QString path(const QString& name) const { return _tmp.path() + "/" + name; }

  void writeFile(const QString& name, const QByteArray& content) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  // A certificate for localhost and 127.0.0.1, which the client trusts through SSL_CERT_FILE.
  bool makeCertificate() const {
    if (!QFile::exists(kOpenssl)) {
      return false;
    }
    QProcess openssl;
    openssl.start(kOpenssl,
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                   "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                   path("key.pem"), "-out", path("cert.pem")});
    return openssl.waitForFinished(20000) && openssl.exitCode() == 0;
  }

  // One run of both programs on fresh ports; false with a report when the request did not arrive.
  bool tryOnce(const InteropCase& c, int httpPort, std::string& report) {
    const int serverPort = freeLoopbackPort();
    auto inbound = json::parse(c.serverInbound);
    inbound["listen"] = "127.0.0.1";
    inbound["port"] = serverPort;
    if (c.tls) {
      inbound["streamSettings"] = {{"network", "tcp"},
                                   {"security", "tls"},
                                   {"tlsSettings",
                                    {{"certificates", json::array({{{"certificateFile", path("cert.pem").toStdString()},
                                                                    {"keyFile", path("key.pem").toStdString()}}})}}}};
    }
    const json server = {{"log", {{"loglevel", "warning"}}},
                         {"inbounds", json::array({inbound})},
                         {"outbounds", json::array({{{"protocol", "freedom"}}})}};
    writeFile("server.json", QByteArray::fromStdString(server.dump(2)));

    V2rayParser parser;
    const auto link = c.link.arg(serverPort);
    parser.parseNow(c.vmess ? "vmess://" + b64(link.toUtf8().constData()) : link);
    // The document's own loopback ports, moved to free ones so runs never collide.
    const int socksPort = freeLoopbackPort();
    const int apiPort = freeLoopbackPort();
    auto document = json::parse(parser.json().toStdString());
    document["inbounds"][0]["port"] = socksPort;
    document["inbounds"][1]["port"] = apiPort;
    document["inbounds"][1]["settings"]["port"] = apiPort;
    writeFile("client.json", QByteArray::fromStdString(document.dump(2)));

    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(kV2ray, {"-test", "-config", path("client.json")});
    EXPECT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    if (check.exitCode() != 0) {
      return true;  // reported above; another try would not change the document
    }

    _server.setProcessChannelMode(QProcess::MergedChannels);
    _server.start(kV2ray, {"-config", path("server.json")});
    if (!waitForPort(serverPort) || _server.state() != QProcess::Running) {
      report = "server did not come up: " + _server.readAll().toStdString();
      return false;
    }

    auto environment = QProcessEnvironment::systemEnvironment();
    if (c.tls) {
      environment.insert("SSL_CERT_FILE", path("cert.pem"));
    }
    _client.setProcessEnvironment(environment);
    _client.setProcessChannelMode(QProcess::MergedChannels);
    _client.start(kV2ray, {"-config", path("client.json")});
    if (!waitForPort(socksPort) || _client.state() != QProcess::Running) {
      report = "client did not come up: " + _client.readAll().toStdString();
      return false;
    }

    const auto answer = getThroughSocks(socksPort, httpPort);
    if (answer.find("hello through the tunnel") != std::string::npos) {
      return true;
    }
    report = "answer: " + answer + "\nclient: " + _client.readAll().toStdString() +
             "\nserver: " + _server.readAll().toStdString();
    return false;
  }

  QTemporaryDir _tmp;
  QProcess _server;
  QProcess _client;
};

TEST_P(RealCore, AcceptsTheDocumentAndCarriesARequest) {
  const auto& c = GetParam();
  if (c.tls && !makeCertificate()) {
    GTEST_SKIP() << "openssl is needed to make the test certificate";
  }
  HttpServer http;
  // Free ports are picked before the programs bind them, so a test running beside this one
  // can take one first: such a try is repeated with new ports.
  std::string report;
  bool carried = false;
  for (int attempt = 0; attempt < 3 && !carried; ++attempt) {
    TearDown();
    carried = tryOnce(c, http.port(), report);
  }
  EXPECT_TRUE(carried) << report;
}

INSTANTIATE_TEST_SUITE_P(Links, RealCore, ::testing::ValuesIn(interopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::v2ray
