/*
 * Shows one alert at a time through a presenter and ends it by delay or by tap. Each alert's delay
 * carries the serial it was shown under, so a delay left over from a replaced alert finds another
 * serial and does nothing.
 */
#include "app/core/services/alert_service.h"

namespace zelk::app {

AlertService::AlertService(time::Clock& clock) : _clock(clock) {}

AlertService& AlertService::instance() {
  static AlertService service;
  return service;
}

void AlertService::showAlert(AlertPresenter& overlay, const QString& message, AlertType type) {
  // Must come before the insert: once _current is overwritten, the old entry is no longer known
  // and could not be removed.
  _removeCurrent();

  const auto serial = _nextSerial++;
  const auto entry = overlay.insert(type, message, [this] { _removeCurrent(); });
  _current = Current{&overlay, entry, serial};

  // Drops the handles of finished delays, so the list does not grow with every alert.
  _delays.remove_if([](const time::TimerHandle& delay) { return !delay.isActive(); });
  _delays.push_back(_clock.singleShot(kVisibleFor, [this, serial] { _onDelayEnded(serial); }));
}

void AlertService::_onDelayEnded(std::uint64_t serial) {
  if (!_current || _current->serial != serial) {
    return;
  }
  switch (_current->overlay->requestDismiss(_current->entry)) {
    case AlertPresenter::DismissResult::dismissing:
      // The alert stays current until its exit animation ends and onDismiss removes it.
      break;
    case AlertPresenter::DismissResult::unavailable:
      // Nobody is left to animate it out; waiting would keep it on screen for good.
    case AlertPresenter::DismissResult::failed:
      _removeCurrent();
      break;
  }
}

void AlertService::_removeCurrent() {
  // _current is emptied before the overlay is called, so a repeated call finds nothing to remove.
  if (auto current = std::exchange(_current, std::nullopt)) {
    current->overlay->remove(current->entry);
  }
}

}  // namespace zelk::app
