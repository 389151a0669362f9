#pragma once

#include "app/core/widgets/painters/text_block.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelk::screens {

class CornerBrackets;
class WhitePillButton;

// Which of the scanner's four views is shown.
enum class ScanState { Scanning, Processing, Success, Error };

// Whether the camera frame shows the camera, or the permission view and why.
enum class CameraAccess { Available, Missing, Denied };

struct QrScannerDesign {
  static constexpr double kFrameSide = 287.1, kFrameTop = 113, kFrameRadius = 45, kCornerSide = 72;
  static constexpr double kCanvasHeight = 852;  // the tops below are fractions of the window height
  static constexpr double kTitleTop = 468, kTitleWidth = 292, kTitleSize = 30;
  static constexpr double kDescriptionTop = 522, kDescriptionSize = 12.9455;
  static constexpr double kDescriptionLineHeight = 1.3131976362442548;
  static constexpr double kBackTop = 619, kBackWidth = 241, kBackHeight = 49, kBackRadius = 35.36;
  static constexpr double kBackShadow = 11.05, kBackLabelSize = 15, kBackLineHeight = 1.2666666666666666;
  static constexpr QRgb kPermissionFill = 0x80000000;
  static constexpr double kPermissionIcon = 40, kPermissionGap = 12, kPermissionTextSize = 12;
  static constexpr QRgb kGrey = 0xFF6B6B6B;
  static constexpr double kSuccessIcon = 80, kSuccessGap = 24, kSuccessTextSize = 22;
  static constexpr QRgb kSuccessGreen = 0xFF4CAF50;
  static constexpr double kErrorSide = 32, kErrorIcon = 64, kErrorGap = 16, kErrorTextSize = 14, kErrorButtonGap = 24;
  static constexpr QRgb kErrorRed = 0xFFFF5252;
  static constexpr double kRetryPaddingX = 32, kRetryPaddingY = 14, kRetryLabelSize = 15;
  static constexpr double kLinkTapMargin = 8;  // around the link's text, for the pointer
  static inline const QString kNoErrorText = QStringLiteral("Something went wrong");
  static inline const QString kRetry = QStringLiteral("Try again");
};

// The phone and tablet scanner inside the status frame: the camera frame with its corner marks,
// the title, the description and the back button while scanning, or the spinner, the success
// view or the error view. It shows what the screen tells it and calls back on its buttons.
class QrScannerMobileView : public QWidget {
 public:
  struct Callbacks {
    std::function<void()> onBack;
    std::function<void()> onRetry;
    // The permission view's "Open Settings"; without it the view offers no link.
    std::function<void()> onOpenSettings;
  };

  explicit QrScannerMobileView(Callbacks callbacks, QWidget* parent = nullptr);

  void present(ScanState state, const std::optional<QString>& errorText, CameraAccess access);
  // The camera's latest picture, drawn in the frame (fit cover).
  void setFrame(const QImage& frame);

  [[nodiscard]] ScanState state() const { return _state; }
  [[nodiscard]] bool showsPermissionView() const {
    return _state == ScanState::Scanning && _access != CameraAccess::Available;
  }
  // The permission view's text for the current access.
  [[nodiscard]] QString permissionText() const;
  // Shown with the permission view when there is a settings page to open.
  [[nodiscard]] QWidget* settingsLink() const { return _settingsLink; }
  [[nodiscard]] QRectF cameraFrame() const;
  [[nodiscard]] WhitePillButton* backButton() const { return _back; }
  [[nodiscard]] WhitePillButton* retryButton() const { return _retry; }
  [[nodiscard]] QString shownErrorText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _layout();
  void _paintScanning(QPainter& p, double sf);
  void _paintSuccess(QPainter& p, double sf);
  [[nodiscard]] static ui::TextStyle _permissionStyle(double sf);
  void _paintError(QPainter& p, double sf);

  Callbacks _callbacks;
  ScanState _state = ScanState::Scanning;
  std::optional<QString> _errorText;
  CameraAccess _access = CameraAccess::Available;
  QImage _frame;
  CornerBrackets* _corners;
  WhitePillButton* _back;
  WhitePillButton* _retry;
  QWidget* _spinner;
  QWidget* _settingsLink;
  QRectF _errorColumn;
  double _permissionTop = 0;
};

}  // namespace zelk::screens
