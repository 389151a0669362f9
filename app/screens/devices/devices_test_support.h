/*
 * Runs a devices view against a stubbed account and virtual time. A real DeviceBloc sits on the
 * stub repository and is offered on a page, so what the view asks for passes through the bloc to
 * the stub's list and record. A test calls load() to fill the list, offerShell() where it wants
 * tabs, then open() to mount the view; after that run() moves time on, and the counters, the
 * recorded logouts and dialog() tell what happened.
 */
#pragma once

// What the devices views' tests share: a device source at the repository seam, a virtual clock
// that steps every timer and animation, and a navigator host with the holders above the view.

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/modals/confirm_disconnect_modal.h"
#include "app/features/devices/device_bloc.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/i18n/translator.h"
#include "foundation/time/clock.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"
#include "foundation/view/view_test_support.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace zelk::screens::testing {

using namespace std::chrono_literals;

// The account's sessions as the tests want them; logouts are recorded and succeed unless told.
class StubDeviceRepository final : public devices::DeviceRepository {
 public:
  QList<devices::Device> devices;
  QStringList disconnected;
  bool failDisconnect = false;

  QCoro::Task<devices::DevicesInfo> fetchDevices() override {
    co_return devices::DevicesInfo{devices, static_cast<int>(devices.size())};
  }
  // A logout leaves `devices` as it is, so a later fetch still returns that session unless the
  // test changes the list. A refusal is thrown inside the coroutine, reaches whoever awaits the
  // task, and records no id.
  QCoro::Task<> disconnectDevice(QString id) override {
    if (failDisconnect) {
      throw std::runtime_error("refused");
    }
    disconnected.append(id);
    co_return;
  }
};

inline devices::Device device(const QString& id, bool current = false) {
  return {id, QStringLiteral("Device ") + id.toUpper(),
          current ? QStringLiteral("Это устройство") : QStringLiteral("IP: 192.0.2.") + QString::number(id.size()),
          current};
}

// A window with a navigator whose first page offers the holders; the view goes into that page.
class DevicesViewTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ui::ZelkFonts::registerFonts();
    i18n::Translator::instance().load(assets::AssetBundle::root() + QStringLiteral("/assets/translations"));
  }

  void SetUp() override {
    repository = std::make_shared<StubDeviceRepository>();
    bloc = std::make_shared<devices::DeviceBloc>(repository);
    navigator = new view::Navigator();
    page = new QWidget();
    view::Provider<devices::DeviceBloc>::value(page, bloc);
  }

  // The bloc is closed last, after the navigator is gone and flush() has run what its deletion
  // left pending.
  void TearDown() override {
    delete navigator;
    view::testing::flush();
    bloc->close();
  }

  void load(QList<devices::Device> list) {
    repository->devices = std::move(list);
    bloc->add(devices::LoadDevices{});
    run(50ms);
  }

  // Offers a shell navigator on the page whose tab index the test moves.
  void offerShell(int tab = 1) {
    tabIndex = std::make_shared<view::ValueNotifier<int>>(tab);
    app::MainShellNavigator::Operations ops;
    ops.onNavTap = [this](int i) { tabIndex->setValue(i); };
    // The fixture owns the page it builds; a second push deletes the first.
    ops.pushDesktopPage = [this](view::WidgetBuilder build) {
      ++desktopPushes;
      pushedPage.reset(build());
    };
    ops.popDesktopPage = [](const QWidget*) { return false; };
    shell = std::make_shared<app::MainShellNavigator>(ops, tabIndex);
    view::Provider<app::MainShellNavigator>::value(page, shell);
  }

  void open(QWidget* viewUnderTest, QSize window) {
    view::RouteTable routes;
    routes.add(QStringLiteral("/devices/scan"), [this] {
      ++scannerPages;
      auto* p = new QWidget();
      p->setObjectName(QStringLiteral("scanner_page"));
      return p;
    });
    navigator->setRoutes(std::move(routes));
    viewUnderTest->setParent(page);
    page->resize(window);
    viewUnderTest->resize(window);
    navigator->resize(window);
    auto ignored = navigator->push(page, view::Transition::none());
    navigator->show();
    run(50ms);
  }

  // Steps of at most 16 ms with a flush after each, so timers and repaints interleave as over
  // frames: 50 ms runs as 16, 16, 16 and 2.
  void run(std::chrono::milliseconds by) {
    for (auto left = by; left > 0ms; left -= 16ms) {
      clock.advance(std::min<std::chrono::milliseconds>(left, 16ms));
      view::testing::flush();
    }
  }

  static void click(QWidget* widget, QPointF at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at.toPoint()); }

  // Null while anything but the disconnect dialog is on top.
  [[nodiscard]] ui::DisconnectModalContent* dialog() const {
    return dynamic_cast<ui::DisconnectModalContent*>(navigator->top());
  }

  // The clock comes before the guard that refers to it and before all else here, so it is
  // destroyed last.
  time::VirtualClock clock;
  time::ScopedGlobalClock globalClock{clock};
  std::shared_ptr<StubDeviceRepository> repository;
  std::shared_ptr<devices::DeviceBloc> bloc;
  std::shared_ptr<view::ValueNotifier<int>> tabIndex;
  std::shared_ptr<app::MainShellNavigator> shell;
  std::unique_ptr<QWidget> pushedPage;
  int desktopPushes = 0;
  int scannerPages = 0;
  view::Navigator* navigator = nullptr;
  QWidget* page = nullptr;
};

}  // namespace zelk::screens::testing
