#include "foundation/camera/camera_permission.h"

#include "foundation/camera/camera_consent_win.h"
#include "foundation/launch/url_launcher.h"

#include <QUrl>

namespace zelk::camera {
namespace {

// Desktop programs are not asked about: the privacy settings' switches are the answer, and
// their camera page is where the user turns them on.
class WindowsCameraPermission final : public CameraPermission {
 public:
  QCoro::Task<Answer> request() override { co_return win::cameraAllowed() ? Answer::Granted : Answer::Denied; }
  bool hasSettingsPage() const override { return true; }
  QCoro::Task<bool> openSettingsPage() override {
    co_return co_await launch::UrlLauncher::instance().launch(QUrl(QStringLiteral("ms-settings:privacy-webcam")));
  }
};

}  // namespace

std::shared_ptr<CameraPermission> CameraPermission::system() { return std::make_shared<WindowsCameraPermission>(); }

}  // namespace zelk::camera
