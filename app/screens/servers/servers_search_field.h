#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/rounded_mask.h"

#include <QWidget>

#include <functional>

class QLineEdit;

namespace zelk::screens {

// The search field over the server lists: a frosted pill with the search glyph and a
// borderless line edit. Every change hands the whole text on; no clear button, no submit.
class ServersSearchField final : public QWidget {
  Q_OBJECT

 public:
  // Phone and tablet values; the desktop set is 1.4 times these but for the height.
  struct Design {
    static constexpr double kHeight = 49;
    static constexpr double kDesktopHeight = 69;
    static constexpr double kRadius = 35.2116;
    static constexpr double kBlurSigma = 11.0036;
    static constexpr double kShadowSize = 11.0036;
    static constexpr double kIconGap = 16;
    static constexpr double kIconSize = 24;
    static constexpr double kTextSize = 12.9455;
    static constexpr double kDesktopFactor = 1.4;
    static constexpr double kTextGap = 12;
    static constexpr QRgb kFill = 0x80000000;
    static constexpr QRgb kHintColour = 0xFF6B6B6B;
  };

  ServersSearchField(const QString& text, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

  void setScale(const ui::ResponsiveScale& scale);
  [[nodiscard]] double fieldHeight() const;
  [[nodiscard]] QLineEdit* lineEdit() const { return _edit; }
  // How often the surface, border and glyph were drawn, for tests.
  [[nodiscard]] int faceRenders() const { return _face.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] double _factor() const { return _scale.isDesktop() ? Design::kDesktopFactor : 1.0; }
  void _layout();

  void _paintFace(QPainter& painter);

  ui::ResponsiveScale _scale{393, 852};
  QLineEdit* _edit;
  // The field lies over the moving background: each frame cuts the blurred pixels beneath it
  // with a kept mask and copies the kept surface, border and glyph over them.
  paint::RoundedMask _mask{this};
  paint::FrameBuffer _glass{this};
  paint::CachedPicture<> _face;
};

}  // namespace zelk::screens
