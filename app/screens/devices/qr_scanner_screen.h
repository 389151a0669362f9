#pragma once

#include "app/screens/devices/qr_frame_source.h"
#include "app/screens/devices/qr_scanner_mobile_view.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace zelk::camera {
class CameraPermission;
}
namespace zelk::ui {
class FormFactorSwitch;
}

namespace zelk::screens {

class QrFrameReader;

// The page of the route "/devices/scan". On phones and tablets it reads QR codes from the
// camera, in the status frame: a sign-in confirmation link is sent to the backend, an
// access-code link or a bare code is handed to the sign-in flow, and exactly one payload is
// handled per scan. On desktops it shows this device's own code (the desktop QR view) instead.
// The camera permission is asked once, whatever the window's width; a refusal, a machine without
// a camera and a camera that fails each show the permission view in the frame, with its own text.
class QrScannerScreen : public QWidget {
 public:
  // Without a factory, the camera; without a permission, the system's.
  explicit QrScannerScreen(QrFrameSource::Factory frames = {},
                           std::shared_ptr<camera::CameraPermission> permission = {}, QWidget* parent = nullptr);
  ~QrScannerScreen() override;

  [[nodiscard]] ScanState scanState() const { return _state; }
  [[nodiscard]] const std::optional<QString>& errorText() const { return _errorText; }
  [[nodiscard]] bool permissionDenied() const { return _permissionDenied; }
  [[nodiscard]] bool cameraMissing() const { return _cameraMissing; }
  [[nodiscard]] QrFrameSource* frameSource() const { return _source.get(); }
  // The layout built for the current form factor.
  [[nodiscard]] QWidget* content() const;
  [[nodiscard]] QrScannerMobileView* mobileView() const { return _mobile; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<> _checkPermission();
  void _startCamera();
  [[nodiscard]] CameraAccess _access() const;
  QCoro::Task<> _onDetect(QString text);
  QCoro::Task<> _handleScannedValue(QString text);
  QCoro::Task<> _authorizeQrToken(QString token);
  void _authenticateWithCode(const QString& code);
  void _retryScanning();
  void _setState(ScanState state, std::optional<QString> errorText = std::nullopt);
  void _present();
  void _close();

  std::unique_ptr<QrFrameSource> _source;
  std::shared_ptr<camera::CameraPermission> _permission;
  QrFrameReader* _reader = nullptr;
  ui::FormFactorSwitch* _switch;
  QPointer<QrScannerMobileView> _mobile;
  ScanState _state = ScanState::Scanning;
  std::optional<QString> _errorText;
  bool _permissionAnswered = false;
  bool _permissionDenied = false;
  bool _cameraMissing = false;  // none found, or the one found failed
  bool _taken = false;          // a detection was taken and waits for the camera to stop
};

}  // namespace zelk::screens
