#pragma once

#include "app/core/navigation/code_gate.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/animation/ticker.h"
#include "foundation/async/subscription.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace zelk::di {
class ServiceLocator;
}

namespace zelk::view {
class Navigator;
}

namespace zelk::auth {
class AuthBloc;
}

namespace zelk::app {

// The application's one theme.
struct AppTheme {
  static constexpr QRgb kScaffoldBackground = 0xFF040404;
  static constexpr QRgb kPrimary = 0xFFFFCC63;
  static constexpr QRgb kOnPrimary = 0xFF000000;
  static constexpr QRgb kSecondary = 0xFF03DAC6;
  static constexpr QRgb kError = 0xFFCF6679;
  static constexpr QRgb kSurface = 0xFF040404;
  static constexpr QRgb kOnSurface = 0xFFFFFFFF;
  static constexpr QRgb kBackground = 0xFF121212;

  [[nodiscard]] static QPalette palette();
};

// The root of the view tree, placed in the desktop window. It offers the state
// holders to every screen (each made at its first lookup, the ones it makes closed
// with it), holds the navigator with the named routes over the code gate, and
// follows the application's lifecycle: every return from the background (hidden or
// minimised, then shown) refreshes the VPN state once, and nothing below ticks
// while the application is paused.
//
//   auto* root = new VeviDadApp;            // in the window, after the container is filled
//   window.setPage(root);
//   root->goHome();                        // what an activation link does
class VeviDadApp : public QWidget {
 public:
  static inline const QStringList kWarmedImages = {
      QStringLiteral("assets/icons/LogoVPN1.png"), QStringLiteral("assets/images/splash/settings-sq.png"),
      QStringLiteral("assets/icons/noun-crown-7828268.svg"), QStringLiteral("assets/icons/tray_icon_rounded_v2.png")};

  explicit VeviDadApp(QWidget* parent = nullptr, di::ServiceLocator* container = nullptr,
                      anim::AppLifecycle& lifecycle = anim::AppLifecycle::instance());
  ~VeviDadApp() override;

  [[nodiscard]] view::Navigator* navigator() const { return _navigator; }
  [[nodiscard]] CodeGate* codeGate() const { return _gate; }

  // Removes every route and opens "/home".
  void goHome();

  // The window's close button: logs, then runs the close action (by default it hides
  // the window; the application stays in the tray).
  void onWindowClose();
  void setWindowCloseAction(std::function<void()> action) { _closeAction = std::move(action); }

  // Returns from the background handled so far.
  [[nodiscard]] int backgroundReturns() const { return _backgroundReturns; }
  // Whether the root's tickers run (off while the application is paused).
  [[nodiscard]] bool tickersEnabled() const;
  // Image warming steps done (loaded, skipped or failed).
  [[nodiscard]] int warmedImages() const { return _warmed; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _provideHolders();
  void _handleAppResume();
  void _onLifecycle(anim::AppLifecycleState state);
  void _precacheNext();

  di::ServiceLocator& _container;
  std::shared_ptr<auth::AuthBloc> _authBloc;
  std::shared_ptr<anim::TickerMode> _tickers;
  view::Navigator* _navigator = nullptr;
  QPointer<CodeGate> _gate;
  std::function<void()> _closeAction;
  async::Subscription _lifecycle;
  async::Subscription _resumes;
  int _backgroundReturns = 0;
  int _warmed = 0;
};

}  // namespace zelk::app
