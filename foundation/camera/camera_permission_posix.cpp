#include "foundation/camera/camera_permission.h"

namespace zelk::camera {
namespace {

// Development platforms: no permission to ask for (a camera the user cannot open counts as
// none), and no settings page that every desktop has.
class PosixCameraPermission final : public CameraPermission {
 public:
  QCoro::Task<Answer> request() override { co_return Answer::Granted; }
  bool hasSettingsPage() const override { return false; }
  QCoro::Task<bool> openSettingsPage() override { co_return false; }
};

}  // namespace

std::shared_ptr<CameraPermission> CameraPermission::system() { return std::make_shared<PosixCameraPermission>(); }

}  // namespace zelk::camera
