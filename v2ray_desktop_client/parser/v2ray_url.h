#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zelk::v2ray {

// Key order is the document's order, so every map here is an ordered one.
using Json = nlohmann::ordered_json;
using OptText = std::optional<std::string>;

struct TransportOptions {
  OptText headerType;
  OptText host;
  OptText key;
  OptText mode;
  OptText path;
  OptText quicSecurity;
  OptText seed;
  OptText serviceName;
  std::string transport;
};

struct TlsOptions {
  OptText alpn;
  OptText fingerprint;
  OptText publicKey;
  OptText shortId;
  OptText serverName;
  OptText spiderX;
  OptText security;
};

// The base of the link classes: the fixed parts of xray's document, the shared stream
// settings the link fills, and the assembly of the whole. A key that is null stays in its
// place and is dropped from the text, so a key set later is written where it first stood.
class V2RayURL {
 public:
  explicit V2RayURL(QString url);
  virtual ~V2RayURL() = default;
  V2RayURL(const V2RayURL&) = delete;
  V2RayURL& operator=(const V2RayURL&) = delete;

  [[nodiscard]] const QString& url() const { return _url; }
  [[nodiscard]] virtual QString address() const = 0;
  [[nodiscard]] virtual int port() const = 0;
  // The proxy outbound, tagged "proxy".
  [[nodiscard]] virtual Json outbound1() const = 0;

  // The document before pruning.
  [[nodiscard]] Json fullConfiguration() const;
  // The pruned document, indented by two spaces.
  [[nodiscard]] QString getFullConfiguration() const;

  // Drops null values, and maps and lists that end up empty (they become null themselves).
  [[nodiscard]] static Json removeNulls(const Json& value);

  // Fills the transport part of the stream settings; gives the transport's host, the
  // default TLS server name.
  std::string populateTransportSettings(const TransportOptions& options);
  void populateTlsSettings(const TlsOptions& options);

  [[nodiscard]] const Json& streamSetting() const { return _streamSetting; }

 protected:
  // "streamSettings" then "mux", as most outbounds end.
  void appendStreamAndMux(Json& outbound) const;

 private:
  QString _url;
  Json _streamSetting;
};

// Null for none, the text otherwise.
[[nodiscard]] Json textOrNull(const OptText& text);
// The parts of a text between ",".
[[nodiscard]] Json splitToList(const std::string& text);

}  // namespace zelk::v2ray
