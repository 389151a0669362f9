#pragma once

#include "app/features/settings/settings_bloc.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace zelk::ui {
class ConnectButtonSmall;
class SettingsTile;
class ZelkToggle;
}  // namespace zelk::ui
namespace zelk::view {
class StateFollower;
}

namespace zelk::screens {

class DesktopSettingCard;
class FadeMaskEffect;

struct SettingsDesign {
  // Phone and tablet.
  static constexpr double kTopPadding = 67;
  static constexpr double kBottomPadding = 180;
  static constexpr double kRowGap = 15;
  static constexpr double kLogoutGap = 24;
  static constexpr double kLogoutHeight = 52;
  static constexpr double kFadeTop = 50;     // plus the top inset: transparent above
  static constexpr double kFadeTopEnd = 60;  // opaque from here
  static constexpr double kFadeBottom = 0.72;
  static constexpr double kFadeBottomEnd = 0.87;
  // Desktop.
  static constexpr double kBlockHeight = 500;
  static constexpr QPointF kTitleAt{85, 77};
  static constexpr double kTitleSize = 32;
  static constexpr QRgb kTitle = 0xFFC1C1C1;
  static constexpr QPointF kAntiBlockingAt{55, 143};
  static constexpr QPointF kKillSwitchAt{680, 143};
  static constexpr QPointF kAboutAt{55, 284};
  static constexpr double kBottomFade = 120;    // vh
  static constexpr double kScrollBottom = 150;  // vh
};

// The settings tab: the adaptive connection (anti-blocking) and the kill switch as rows with a
// toggle, an about row and, on phones and tablets, the logout button. Changes go to the
// settings holder unless the VPN is connected; the holder's errors are shown as alerts.
class SettingsScreen : public QWidget {
 public:
  explicit SettingsScreen(QWidget* parent = nullptr);
  ~SettingsScreen() override;

  // Runs the logout; completes when it has ended (navigated, or stopped at a failed step).
  QCoro::Task<> logout();
  [[nodiscard]] bool isDesktopLayout() const { return _desktop; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _attach();
  void _rebuild();
  void _layoutPhone();
  void _layoutDesktop();
  void _showValues(const settings::SettingsState& state);
  void _onToggle(settings::SettingsEvent event);
  void _showAlert(const QString& text, bool error);
  void _reloadAfterFailure();
  void _useBackdrop();
  void _syncFade();

  std::shared_ptr<settings::SettingsBloc> _settings;
  QPointer<view::StateFollower> _follower;
  bool _desktop = false;
  bool _built = false;
  bool _loggingOut = false;
  QWidget* _content = nullptr;  // the layout of the form factor
  QWidget* _list = nullptr;
  FadeMaskEffect* _fade = nullptr;
  ui::SettingsTile* _antiBlockingRow = nullptr;
  ui::SettingsTile* _killSwitchRow = nullptr;
  ui::SettingsTile* _aboutRow = nullptr;
  ui::ZelkToggle* _antiBlockingToggle = nullptr;
  ui::ZelkToggle* _killSwitchToggle = nullptr;
  ui::ConnectButtonSmall* _logoutButton = nullptr;
  DesktopSettingCard* _antiBlockingCard = nullptr;
  DesktopSettingCard* _killSwitchCard = nullptr;
  DesktopSettingCard* _aboutCard = nullptr;
};

}  // namespace zelk::screens
