#pragma once

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace zelk::shared {

struct PackageFacts {
  QString appVersion;
  QString buildNumber;
  QString packageName;
  QString appName;
};

struct WindowsFacts {
  QString displayVersion;
  QString productName;
  int buildNumber = 0;
  QString computerName;
};

// The operating system's facts, from the platform (windows_facts_win.cpp / _posix.cpp).
[[nodiscard]] WindowsFacts readWindowsFacts();

// Where the device and program facts come from. Queries throw when the facts cannot be had.
class DeviceFactsSource {
 public:
  virtual ~DeviceFactsSource() = default;
  [[nodiscard]] virtual QCoro::Task<PackageFacts> packageFacts() = 0;
  [[nodiscard]] virtual QCoro::Task<WindowsFacts> windowsFacts() = 0;
  [[nodiscard]] virtual QString runtimeVersion() const = 0;
};

// From the running program and the operating system.
class SystemDeviceFactsSource final : public DeviceFactsSource {
 public:
  [[nodiscard]] QCoro::Task<PackageFacts> packageFacts() override;
  [[nodiscard]] QCoro::Task<WindowsFacts> windowsFacts() override;
  [[nodiscard]] QString runtimeVersion() const override;
};

// Gathers the device map once per process (after a full success) for diagnostic records.
class DeviceInfoCollector {
 public:
  using Json = nlohmann::ordered_json;

  explicit DeviceInfoCollector(std::shared_ptr<DeviceFactsSource> source);
  [[nodiscard]] static DeviceInfoCollector& instance();

  // The cached map, or a fresh one: cached only when every query succeeded; a failed
  // gathering adds "error" and gives what it had.
  [[nodiscard]] QCoro::Task<Json> collect();

 private:
  std::shared_ptr<DeviceFactsSource> _source;
  std::optional<Json> _cached;
};

}  // namespace zelk::shared
