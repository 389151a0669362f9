#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace zelk::channels {
class PluginHost;
}

namespace zelk::security {

// Where the request-signing key comes from. The key is never part of the program.
class SigningKeySource {
 public:
  virtual ~SigningKeySource() = default;
  // The key bytes, or nothing when the host gave none. Throws when it cannot be asked.
  [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>> getSigningKey() = 0;
};

// Asks the host over the method channel "ver.ivedavu.signing" ("getSigningKey").
class ChannelSigningKeySource final : public SigningKeySource {
 public:
  explicit ChannelSigningKeySource(channels::PluginHost& host);
  [[nodiscard]] QCoro::Task<std::optional<QByteArray>> getSigningKey() override;

  static constexpr const char* kChannel = "ver.ivedavu.signing";

 private:
  channels::PluginHost& _host;
};

// No host side at all: every request goes unsigned.
class UnavailableSigningKeySource final : public SigningKeySource {
 public:
  [[nodiscard]] QCoro::Task<std::optional<QByteArray>> getSigningKey() override {
    throw std::runtime_error("No implementation found for method getSigningKey on channel ver.ivedavu.signing");
    co_return std::nullopt;
  }
};

// A key handed in by the caller (tests, or a host that loads it from protected storage).
class FixedSigningKeySource final : public SigningKeySource {
 public:
  explicit FixedSigningKeySource(std::optional<QByteArray> key) : _key(std::move(key)) {}
  [[nodiscard]] QCoro::Task<std::optional<QByteArray>> getSigningKey() override {
    co_return std::optional<QByteArray>(_key);
  }

 private:
  std::optional<QByteArray> _key;
};

}  // namespace zelk::security
