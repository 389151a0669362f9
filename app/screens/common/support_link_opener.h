#pragma once

#include "foundation/time/clock.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace zelk::screens {

// Opens the support chat in the system's handler for it when the launcher says it can; does
// nothing otherwise. One opening at a time per opener: taps while one is under way, and for a
// moment after it (a double tap), are dropped, so a double tap opens one chat.
class SupportLinkOpener {
 public:
  static constexpr time::Duration kQuiet{1000};

  explicit SupportLinkOpener(QObject* context, time::Clock& clock = time::Clock::global());

  void open();
  [[nodiscard]] bool isPending() const { return *_pending; }

 private:
  QPointer<QObject> _context;
  time::Clock& _clock;
  std::optional<time::Duration> _lastOpened;
  std::shared_ptr<bool> _pending = std::make_shared<bool>(false);
};

}  // namespace zelk::screens
