#pragma once

#include "app/core/services/link_service.h"
#include "foundation/async/subscription.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace zelk::storage {
class PreferencesStore;
}
namespace zelk::view {
class Navigator;
}

namespace zelk::app {

// The root view's handling of application links: a recognised activation link (from the
// command line or the host) or a command-line referral link returns the application to its
// home route after the current frame. Only a user past the code gate is sent home; before
// that the code entry page stays where it is.
class AppLinks : public QObject {
  Q_OBJECT

 public:
  static inline const QString kHomeRoute = QStringLiteral("/home");
  static inline const QString kCodeEnteredKey = QStringLiteral("code_entered");

  struct Options {
    channels::PluginHost* host = nullptr;
    QStringList arguments;
    std::shared_ptr<storage::PreferencesStore> preferences;
    time::Clock* clock = nullptr;
  };

  // `navigator` finds the application's navigator when a link is acted on.
  AppLinks(std::function<view::Navigator*()> navigator, Options options, QObject* parent = nullptr);
  ~AppLinks() override;

  // What the root view does once when it starts: the link service with the start-up link
  // and its streams (not awaited), then its own channel handler.
  void start();
  QCoro::Task<> initDeepLinks();
  // Installs the root view's channel handler; the root view does this at every build, and
  // the last one installed is in force.
  void installHandler();
  void navigateActivation();
  void navigateReferral();

  [[nodiscard]] LinkService* linkService() const { return _service.get(); }
  [[nodiscard]] bool initialLinkHandled() const { return _initialLinkHandled; }

 Q_SIGNALS:
  // The route stack was replaced by the home route.
  void wentHome();

 private:
  void _goHomeAfterFrame();
  void _goHome();

  std::function<view::Navigator*()> _navigator;
  Options _options;
  std::unique_ptr<LinkService> _service;
  async::Subscription _activations;
  async::Subscription _referrals;
  bool _initialLinkHandled = false;
};

}  // namespace zelk::app
