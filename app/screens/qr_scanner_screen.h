#pragma once

#include "app/screens/qr_frame_source.h"
#include "app/screens/qr_scanner_mobile_view.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace zelk::ui {
class FormFactorSwitch;
}

namespace zelk::screens {

class QrFrameReader;

// The page of the route "/devices/scan". On phones and tablets it reads QR codes from the
// camera, in the status frame: a sign-in confirmation link is sent to the backend, an
// access-code link or a bare code is handed to the sign-in flow, and exactly one payload is
// handled per scan. On desktops it shows this device's own code (the desktop QR view) instead.
// A machine without a camera, or a camera that fails, shows the permission view in the frame.
class QrScannerScreen : public QWidget {
 public:
  // Without a factory, the camera.
  explicit QrScannerScreen(QrFrameSource::Factory frames = {}, QWidget* parent = nullptr);
  ~QrScannerScreen() override;

  [[nodiscard]] ScanState scanState() const { return _state; }
  [[nodiscard]] const std::optional<QString>& errorText() const { return _errorText; }
  [[nodiscard]] bool permissionDenied() const { return _permissionDenied; }
  [[nodiscard]] QrFrameSource* frameSource() const { return _source.get(); }
  // The layout built for the current form factor.
  [[nodiscard]] QWidget* content() const;
  [[nodiscard]] QrScannerMobileView* mobileView() const { return _mobile; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _checkPermission();
  QCoro::Task<> _onDetect(QString text);
  QCoro::Task<> _handleScannedValue(QString text);
  QCoro::Task<> _authorizeQrToken(QString token);
  void _authenticateWithCode(const QString& code);
  void _retryScanning();
  void _setState(ScanState state, std::optional<QString> errorText = std::nullopt);
  void _present();
  void _close();

  std::unique_ptr<QrFrameSource> _source;
  QrFrameReader* _reader = nullptr;
  ui::FormFactorSwitch* _switch;
  QPointer<QrScannerMobileView> _mobile;
  ScanState _state = ScanState::Scanning;
  std::optional<QString> _errorText;
  bool _permissionDenied = false;
  bool _taken = false;  // a detection was taken and waits for the camera to stop
};

}  // namespace zelk::screens
