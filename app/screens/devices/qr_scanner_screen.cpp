/*
 * Turns camera frames into one handled QR payload, or shows the desktop layout on wide windows.
 * The frame source feeds both the mobile view, which draws the picture, and the reader, whose
 * detections enter _onDetect. That stops the camera, parses the text, then confirms a sign-in with
 * the backend or hands a code to the sign-in flow; exceptions from either end as the error state.
 * State changes go through _setState and reach the view by _present. The camera starts from
 * _startCamera alone, which needs the permission's answer first. The coroutines can outlive the
 * widget, so they check a QPointer after waiting.
 */
#include "app/screens/devices/qr_scanner_screen.h"

#include "app/core/api/api_client.h"
#include "app/core/api/api_exception.h"
#include "app/core/navigation/app_router.h"
#include "app/core/services/logger.h"
#include "app/core/theme/zelk_gradients.h"
#include "app/core/utils/scale_layout.h"
#include "app/core/widgets/status/status_screen_shell.h"
#include "app/screens/desktop/desktop_qr_scanner_layout.h"
#include "app/screens/devices/qr_frame_reader.h"
#include "app/screens/devices/qr_payload.h"
#include "foundation/camera/camera_permission.h"
#include "foundation/di/service_locator.h"
#include "foundation/time/clock.h"
#include "foundation/view/navigator.h"

#include <stdexcept>

namespace zelk::screens {

namespace {

constexpr time::Duration kSuccessPause{2000};
const QString kHandlingError = QStringLiteral("QR scan handling error");
const QString kFailed = QStringLiteral("Failed to process QR code");

}  // namespace

QrScannerScreen::QrScannerScreen(QrFrameSource::Factory frames, std::shared_ptr<camera::CameraPermission> permission,
                                 QWidget* parent)
    : QWidget(parent), _permission(permission ? std::move(permission) : camera::CameraPermission::system()) {
  setObjectName(QStringLiteral("QrScannerScreen"));
  _source = frames ? frames() : QrFrameSource::camera();
  _cameraMissing = !_source->isAvailable();
  _reader = new QrFrameReader(_source.get(), this);
  connect(_reader, &QrFrameReader::detected, this, [this](const QString& text) {
    // This check spares a coroutine for detections that come too late; _onDetect tests the same
    // conditions again.
    if (_state == ScanState::Scanning && !_taken) {
      auto task = _onDetect(text);
    }
  });
  connect(_source.get(), &QrFrameSource::frame, this, [this](const QImage& image) {
    if (_mobile) {
      _mobile->setFrame(image);
    }
  });
  connect(_source.get(), &QrFrameSource::unavailable, this, [this](const QString&) {
    // A camera that fails counts as no camera.
    _cameraMissing = true;
    _present();
  });

  _switch = new ui::FormFactorSwitch(
      [this](ui::FormFactor form) -> QWidget* {
        if (form == ui::FormFactor::Desktop) {
          // The camera is not used here: this device shows its own code instead.
          auto ignored = _source->stop();
          // With no mobile view, _present and incoming frames do nothing, and _startCamera refuses
          // to start.
          _mobile = nullptr;
          return ui::ZelkGradients::backgroundContainer(new DesktopQrScannerLayout());
        }
        QrScannerMobileView::Callbacks callbacks{
            .onBack = [this] { _close(); }, .onRetry = [this] { _retryScanning(); }, .onOpenSettings = {}};
        if (_permission->hasSettingsPage()) {
          callbacks.onOpenSettings = [permission = _permission] { auto opened = permission->openSettingsPage(); };
        }
        auto* view = new QrScannerMobileView(std::move(callbacks));
        _mobile = view;
        // A view built after a change of form factor starts with default values, so the current
        // state is handed to it here.
        _present();
        _startCamera();
        return new ui::StatusScreenShell(view);
      },
      this);
  auto asked = _checkPermission();
}

QrScannerScreen::~QrScannerScreen() = default;

QWidget* QrScannerScreen::content() const { return _switch->child(); }

void QrScannerScreen::resizeEvent(QResizeEvent*) { _switch->setGeometry(rect()); }

QCoro::Task<> QrScannerScreen::_checkPermission() {
  QPointer<QrScannerScreen> guard(this);
  // The coroutine holds its own reference, so the permission object outlives the request even when
  // the screen is destroyed meanwhile.
  auto permission = _permission;
  const auto answer = co_await permission->request();
  if (!guard) {
    co_return;
  }
  _permissionAnswered = true;
  if (answer == camera::CameraPermission::Answer::Denied) {
    _permissionDenied = true;
    _present();
    co_return;
  }
  _startCamera();
}

// Called by the layout builder, the permission's answer and the retry button. Calls that come too
// early do nothing, so the order of layout and answer doesn't matter.
void QrScannerScreen::_startCamera() {
  // Only once the system has answered, and only for the camera view.
  if (_mobile && _state == ScanState::Scanning && _permissionAnswered && _access() == CameraAccess::Available) {
    _source->start();
  }
}

CameraAccess QrScannerScreen::_access() const {
  // A refusal outranks a missing camera: when both hold, the view asks for the permission.
  if (_permissionDenied) {
    return CameraAccess::Denied;
  }
  return _cameraMissing ? CameraAccess::Missing : CameraAccess::Available;
}

void QrScannerScreen::_present() {
  if (_mobile) {
    _mobile->present(_state, _errorText, _access());
  }
}

void QrScannerScreen::_setState(ScanState state, std::optional<QString> errorText) {
  _state = state;
  // Without an argument this clears the previous error, so a retry leaves no old text behind.
  _errorText = std::move(errorText);
  _present();
}

void QrScannerScreen::_close() { view::Navigator::popPageOf(this); }

// The text is taken by value because the coroutine still needs it after the signal's reference is
// gone.
QCoro::Task<> QrScannerScreen::_onDetect(QString text) {
  if (_state != ScanState::Scanning || _taken || text.isEmpty()) {
    co_return;
  }
  // From here on, later detections are ignored: one payload per scan.
  _taken = true;
  QPointer<QrScannerScreen> guard(this);
  co_await _source->stop();
  if (!guard) {
    co_return;
  }
  // The Processing state set next takes over from _taken in keeping later detections out.
  _taken = false;
  _setState(ScanState::Processing);
  std::optional<QString> failure;
  try {
    co_await _handleScannedValue(std::move(text));
  } catch (const api::ApiException& e) {
    app::Logger::error(kHandlingError, e.toString());
    // A backend error shows its own message; the other exceptions show the general text and leave
    // their detail to the log.
    failure = e.message;
  } catch (const std::exception& e) {
    app::Logger::error(kHandlingError, QString::fromUtf8(e.what()));
    failure = kFailed;
  }
  if (failure && guard) {
    _setState(ScanState::Error, failure);
  }
}

QCoro::Task<> QrScannerScreen::_handleScannedValue(QString text) {
  const QrPayload payload = QrPayload::parse(text);
  switch (payload.kind) {
    case QrPayload::Kind::ConfirmSignIn:
      co_await _authorizeQrToken(payload.value);
      co_return;
    case QrPayload::Kind::BadToken:
      // Never sent: it could reach another path of the backend.
      throw std::runtime_error("Invalid QR token");
    case QrPayload::Kind::AccessCode:
      _authenticateWithCode(payload.value);
      co_return;
    case QrPayload::Kind::Unrecognized:
      break;
  }
  throw std::runtime_error("Unrecognized QR code format");
}

// Failures are thrown to _onDetect, which turns them into the error view.
QCoro::Task<> QrScannerScreen::_authorizeQrToken(QString token) {
  auto& container = di::ServiceLocator::instance();
  if (!container.isRegistered<api::ApiClient>()) {
    throw std::runtime_error("No backend client");
  }
  auto client = container.get<api::ApiClient>();
  QPointer<QrScannerScreen> guard(this);
  co_await client->qrAuthConfirm(std::move(token));
  if (!guard) {
    co_return;
  }
  _setState(ScanState::Success);
  co_await time::Clock::global().sleep(kSuccessPause);
  if (guard) {
    _close();
  }
}

void QrScannerScreen::_authenticateWithCode(const QString& code) {
  // The code is a secret: it goes to the sign-in flow and nowhere else.
  _close();
  app::AppRouter::navigateToAccessCode(this, code);
}

void QrScannerScreen::_retryScanning() {
  // The state must be Scanning before _startCamera is called, or it would refuse.
  _setState(ScanState::Scanning);
  _startCamera();
}

}  // namespace zelk::screens
