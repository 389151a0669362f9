#pragma once

#include "app/features/vpn/settings/anti_blocking_settings_service.h"

#include <QCoroTask>

#include <memory>

namespace zelk::vpn {

// Whether a connect asks for an anti-blocking session.
class AntiBlockingHandler {
 public:
  // The settings service is looked up in the container at first use and kept.
  AntiBlockingHandler() = default;
  explicit AntiBlockingHandler(std::shared_ptr<AntiBlockingSettingsService> settings)
      : _settings(std::move(settings)) {}

  // The stored setting; on when nothing is stored, off when it cannot be read.
  [[nodiscard]] QCoro::Task<bool> isAntiBlockingActive();

 private:
  std::shared_ptr<AntiBlockingSettingsService> _settings;
};

}  // namespace zelk::vpn
