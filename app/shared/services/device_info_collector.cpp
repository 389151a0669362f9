/*
 * Builds the device map by asking a facts source for the package facts and then for the operating
 * system's facts, and keeps the first complete result for later calls. Each answer is written to
 * the map before the next query starts, so a failure midway still leaves the earlier entries for
 * the partial result. The system source reads the running program and platform; a test can pass
 * its own source to the constructor.
 */
#include "app/shared/services/device_info_collector.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace zelk::shared {

QCoro::Task<PackageFacts> SystemDeviceFactsSource::packageFacts() {
  PackageFacts facts;
  facts.appVersion = QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("0.1.0")
                                                                      : QCoreApplication::applicationVersion();
  facts.buildNumber = QStringLiteral("1");
  facts.packageName = QStringLiteral("zelk_vpn_mobile");
  facts.appName = QCoreApplication::applicationName();
  co_return facts;
}

QCoro::Task<WindowsFacts> SystemDeviceFactsSource::windowsFacts() { co_return readWindowsFacts(); }

QString SystemDeviceFactsSource::runtimeVersion() const {
  return QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

DeviceInfoCollector::DeviceInfoCollector(std::shared_ptr<DeviceFactsSource> source) : _source(std::move(source)) {}

DeviceInfoCollector& DeviceInfoCollector::instance() {
  // Callers of instance() share this one collector, and with it one cache.
  static DeviceInfoCollector collector(std::make_shared<SystemDeviceFactsSource>());
  return collector;
}

QCoro::Task<DeviceInfoCollector::Json> DeviceInfoCollector::collect() {
  if (_cached) {
    // A copy: QCoro 0.8 moves from a returned lvalue, which would empty the cache.
    co_return Json(*_cached);
  }
  // This reference keeps the source alive while the coroutine is suspended in a query.
  auto source = _source;
  Json map = Json::object();
  QString failure;
  try {
    const auto package = co_await source->packageFacts();
    map["appVersion"] = package.appVersion.toStdString();
    map["appBuildNumber"] = package.buildNumber.toStdString();
    map["packageName"] = package.packageName.toStdString();
    map["appName"] = package.appName.toStdString();
    map["osName"] = "Windows";
    const auto windows = co_await source->windowsFacts();
    map["osVersion"] = windows.displayVersion.toStdString();
    map["deviceModel"] = windows.productName.toStdString();
    map["buildNumber"] = windows.buildNumber;
    map["computerName"] = windows.computerName.toStdString();
    map["platform"] = "windows";
    map["platformVersion"] = source->runtimeVersion().toStdString();
#ifdef QT_NO_DEBUG
    const bool debug = false;
#else
    const bool debug = true;
#endif
    map["isDebugMode"] = debug;
    map["isProfileMode"] = false;
    // Always the opposite of isDebugMode, so exactly one of the two is true.
    map["isReleaseMode"] = !debug;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  // Tests for null, not for empty: an exception whose what() is "" gives an empty but non-null
  // string and still counts as a failure.
  if (failure.isNull()) {
    _cached = map;
    co_return map;
  }
  map["error"] = (QStringLiteral("Failed to collect device info: ") + failure).toStdString();
  // Overwrites the "Windows" that may already be there, so a partial map reads "windows" in lower
  // case.
  map["osName"] = "windows";
  map["platformVersion"] = source->runtimeVersion().toStdString();
  co_return map;
}

}  // namespace zelk::shared
