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
#include <functional>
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

constexpr auto kHello = "hello through the tunnel";

// A GET to 127.0.0.1:<target> through the SOCKS5 port; the raw answer, "" on any failure.
std::string getThroughSocks(int socksPort, int target) {
  return zelk::testing::throughSocks(socksPort, target,
                                     "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", kHello);
}

QString b64(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

// The link for the server's port.
using LinkOf = std::function<QString(int port)>;

// A link with "%1" standing for the server's port.
LinkOf plainLink(QString pattern) {
  return [pattern](int port) { return pattern.arg(port); };
}
// A vmess link of this JSON, "%1" standing for the server's port.
LinkOf vmessLink(QString json) {
  return [json](int port) { return "vmess://" + b64(json.arg(port)); };
}
// The older Shadowsocks form: the whole "method:password@host:port" in Base64.
LinkOf wholeShadowsocksLink(QString pattern, QString remark) {
  return [pattern, remark](int port) { return "ss://" + b64(pattern.arg(port)) + "#" + remark; };
}

struct InteropCase {
  const char* name;
  bool tls;
  // The server's inbound, without port and stream settings.
  const char* serverInbound;
  // The server's transport: its stream settings without the security part.
  const char* serverTransport;
  LinkOf link;
};

constexpr auto kTcp = R"({"network":"tcp"})";
constexpr auto kVless =
    R"({"protocol":"vless","settings":{"clients":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811"}],"decryption":"none"}})";
constexpr auto kVmess =
    R"({"protocol":"vmess","settings":{"clients":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","alterId":0}]}})";
constexpr auto kTrojan = R"({"protocol":"trojan","settings":{"clients":[{"password":"trojan-secret"}]}})";

const std::vector<InteropCase>& interopCases() {
  static const std::vector<InteropCase> cases = {
      {"vless_none", false, kVless, kTcp, plainLink(QString("vless://") + kUuid + "@127.0.0.1:%1?type=tcp#plain")},
      {"vless_tls", true, kVless, kTcp,
       plainLink(QString("vless://") + kUuid + "@127.0.0.1:%1?type=tcp&security=tls&sni=localhost&alpn=h2,http/1.1")},
      {"vmess", true, kVmess, kTcp,
       vmessLink(
           R"({"v":"2","add":"127.0.0.1","port":"%1","id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","net":"tcp","type":"none","host":"localhost","tls":"tls"})")},
      // Plain servers: the link says so with an empty or "none" tls.
      {"vmess_plain_tcp", false, kVmess, kTcp,
       vmessLink(
           R"({"v":"2","add":"127.0.0.1","port":%1,"id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","net":"tcp","type":"none","tls":""})")},
      {"vmess_plain_ws", false, kVmess, R"({"network":"ws","wsSettings":{"path":"/vm"}})",
       vmessLink(
           R"({"v":"2","add":"127.0.0.1","port":"%1","id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","net":"ws","host":"localhost","path":"/vm","tls":"none"})")},
      {"ws_without_path", false, kVless, R"({"network":"ws","wsSettings":{"path":"/"}})",
       plainLink(QString("vless://") + kUuid + "@127.0.0.1:%1?type=ws")},
      // h2 needs TLS; the server only answers on its own path, which the document must carry.
      {"h2", true, kVless, R"({"network":"http","httpSettings":{"host":["localhost"],"path":"/h2"}})",
       plainLink(QString("vless://") + kUuid +
                 "@127.0.0.1:%1?type=http&security=tls&sni=localhost&host=localhost&path=/h2")},
      {"trojan", true, kTrojan, kTcp, plainLink("trojan://trojan-secret@127.0.0.1:%1?type=tcp&sni=localhost")},
      // Without a query the link names no server name; the core then takes the address, so
      // the certificate is checked against a host name here.
      {"trojan_without_query", true, kTrojan, kTcp, plainLink("trojan://trojan-secret@localhost:%1")},
      {"shadowsocks", false,
       R"({"protocol":"shadowsocks","settings":{"method":"aes-256-gcm","password":"ss-secret","network":"tcp"}})", kTcp,
       plainLink("ss://" + b64("aes-256-gcm:ss-secret") + "@127.0.0.1:%1#ss")},
      // The plain user-info, percent-encoded, with a password that holds the link's own delimiters.
      {"shadowsocks_plain_user_info", false,
       R"({"protocol":"shadowsocks","settings":{"method":"aes-128-gcm","password":"p@ss:w rd/#?","network":"tcp"}})",
       kTcp, plainLink("ss://aes-128-gcm:p%40ss%3Aw%20rd%2F%23%3F@127.0.0.1:%1#plain")},
      {"shadowsocks_whole_base64", false,
       R"({"protocol":"shadowsocks","settings":{"method":"chacha20-poly1305","password":"ss@secret","network":"tcp"}})",
       kTcp, wholeShadowsocksLink("chacha20-ietf-poly1305:ss@secret@127.0.0.1:%1", "legacy")},
      {"socks", false,
       R"({"protocol":"socks","settings":{"auth":"password","accounts":[{"user":"alice","pass":"wonder"}]}})", kTcp,
       plainLink("socks://" + b64("alice:wonder") + "@127.0.0.1:%1")},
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
    inbound["streamSettings"] = json::parse(c.serverTransport);
    if (c.tls) {
      inbound["streamSettings"]["security"] = "tls";
      inbound["streamSettings"]["tlsSettings"] = {
          {"certificates", json::array({{{"certificateFile", path("cert.pem").toStdString()},
                                         {"keyFile", path("key.pem").toStdString()}}})}};
    }
    const json server = {{"log", {{"loglevel", "warning"}}},
                         {"inbounds", json::array({inbound})},
                         {"outbounds", json::array({{{"protocol", "freedom"}}})}};
    writeFile("server.json", QByteArray::fromStdString(server.dump(2)));

    V2rayParser parser;
    parser.parseNow(c.link(serverPort));
    auto document = json::parse(parser.json().toStdString());
    // The request goes in where xray takes it, the document's SOCKS inbound on
    // 127.0.0.1:10808; that port and the API's move to free ones so runs never collide.
    EXPECT_EQ(document["inbounds"][0]["listen"], "127.0.0.1");
    EXPECT_EQ(document["inbounds"][0]["port"], 10808);
    EXPECT_EQ(document["inbounds"][0]["protocol"], "socks");
    const int socksPort = freeLoopbackPort();
    const int apiPort = freeLoopbackPort();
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
    if (answer.find(kHello) != std::string::npos) {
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
