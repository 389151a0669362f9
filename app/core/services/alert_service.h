#pragma once

#include "app/core/services/alert_presenter.h"
#include "foundation/time/clock.h"

#include <QString>

#include <list>
#include <optional>

namespace zelk::app {

// One short message at a time at the top of the window: a new alert replaces the shown
// one at once, and each alert goes 3 s after it was shown or when it is tapped.
class AlertService {
 public:
  static constexpr time::Duration kVisibleFor{3000};

  explicit AlertService(time::Clock& clock = time::Clock::global());

  [[nodiscard]] static AlertService& instance();

  void showAlert(AlertPresenter& overlay, const QString& message, AlertType type);
  void showInfo(AlertPresenter& overlay, const QString& message) { showAlert(overlay, message, AlertType::info); }
  void showError(AlertPresenter& overlay, const QString& message) { showAlert(overlay, message, AlertType::error); }

  [[nodiscard]] bool hasAlert() const { return _current.has_value(); }

 private:
  struct Current {
    AlertPresenter* overlay;
    AlertPresenter::EntryId entry;
    std::uint64_t serial;
  };

  void _removeCurrent();
  void _onDelayEnded(std::uint64_t serial);

  time::Clock& _clock;
  std::optional<Current> _current;
  std::uint64_t _nextSerial = 0;
  // A replaced alert's delay is not cancelled; it runs out without effect.
  std::list<time::TimerHandle> _delays;
};

}  // namespace zelk::app
