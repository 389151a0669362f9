#include "app/screens/common/support_link_opener.h"

#include "app/core/config/support_link.h"
#include "foundation/launch/url_launcher.h"

#include <QCoroTask>
#include <QUrl>

namespace zelk::screens {

namespace {

QCoro::Task<> openLink(QUrl url, std::shared_ptr<bool> pending) {
  auto& launcher = launch::UrlLauncher::instance();
  if (co_await launcher.canLaunch(url)) {
    (void)co_await launcher.launch(url);
  }
  *pending = false;
}

}  // namespace

SupportLinkOpener::SupportLinkOpener(QObject* context, time::Clock& clock) : _context(context), _clock(clock) {}

void SupportLinkOpener::open() {
  if (*_pending || !_context) {
    return;
  }
  const auto now = _clock.elapsed();
  if (_lastOpened && now - *_lastOpened < kQuiet) {
    return;
  }
  _lastOpened = now;
  *_pending = true;
  // The launcher reports failures as false and never throws; the pending flag is shared so
  // it is cleared even when the view has gone meanwhile.
  QCoro::connect(openLink(QUrl(app::kSupportChatLink), _pending), _context.data(), [] {});
}

}  // namespace zelk::screens
