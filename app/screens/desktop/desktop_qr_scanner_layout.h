#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace zelk::storage {
class SecureStore;
}

namespace zelk::ui {
class ZelkQrCode;
}

namespace zelk::screens {

class CornerBrackets;
class WhitePillButton;

struct DesktopQrDesign {
  static constexpr double kFrameTop = 103, kFrameSide = 401.94, kCornerSide = 100.8;
  static constexpr double kFrameRadius = 63, kFrameBlur = 13.8646, kFrameShadow = 13.8646;
  static constexpr double kQrInset = 20;
  static constexpr QRgb kFrameFill = 0x80000000;
  static constexpr double kTitleTop = 563, kTitleSize = 42;
  static constexpr double kDescriptionTop = 639, kDescriptionWidth = 627, kDescriptionSize = 18.1236;
  static constexpr double kDescriptionLineHeight = 1.2690635414597542;
  static constexpr double kBackTop = 737, kBackWidth = 404.88, kBackHeight = 82.32, kBackRadius = 59.4048;
  static constexpr double kBackShadow = 18.564, kBackLabelSize = 21.7484;
  static inline const QString kPayloadPrefix = QStringLiteral("zelklink://auth?code=");
  static inline const QString kPlaceholder = QStringLiteral("assets/images/qr.webp");
  static inline const QString kCorner = QStringLiteral("assets/icons/scanner_corner.svg");
};

// This device's own access code as a QR link for a phone to scan, on desktops: in the shell's
// page stack (pushed by the devices view) or as the whole page of the scanner route. The code is
// read once from the secure store when the view is made; until then, and for good without a
// stored code, the frame shows the placeholder picture. The payload lives in memory only: it is
// never logged and never written anywhere.
class DesktopQrScannerLayout : public QWidget {
 public:
  // Without a store given, the container's.
  explicit DesktopQrScannerLayout(std::shared_ptr<storage::SecureStore> store = nullptr, QWidget* parent = nullptr);
  ~DesktopQrScannerLayout() override;

  [[nodiscard]] const std::optional<QString>& payload() const { return _payload; }
  [[nodiscard]] bool showsPlaceholder() const { return !_payload; }
  [[nodiscard]] QRectF frameRect() const;
  [[nodiscard]] ui::ZelkQrCode* qrCode() const { return _qr; }
  [[nodiscard]] WhitePillButton* backButton() const { return _back; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _loadAccessCode(std::shared_ptr<storage::SecureStore> store);
  void _setPayload(std::optional<QString> payload);
  void _layout();
  void _back_();

  std::optional<QString> _payload;
  QWidget* _frame;
  CornerBrackets* _corners;
  ui::ZelkQrCode* _qr = nullptr;
  WhitePillButton* _back;
  double _sf = 1;
};

}  // namespace zelk::screens
