#pragma once

#include <QCoroTask>
#include <QPointer>

namespace zelk::channels {
class PluginHost;
}

namespace zelk::payment {

class MobileWalletService {
 public:
  virtual ~MobileWalletService() = default;
  [[nodiscard]] virtual QCoro::Task<bool> isWalletAvailable() = 0;
};

// Asks the host over "vuz.edazozu.raveda"; no native side answers it on this platform.
class DefaultMobileWalletService final : public MobileWalletService {
 public:
  explicit DefaultMobileWalletService(channels::PluginHost* host = nullptr);

  // The reply as a bool; false when it is empty, not a bool, or the call fails in any way.
  [[nodiscard]] QCoro::Task<bool> isWalletAvailable() override;

 private:
  QPointer<channels::PluginHost> _host;
};

}  // namespace zelk::payment
