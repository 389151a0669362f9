/*
 * Draws a frosted field around a child line edit and hands each text change to a callback. The
 * geometry comes from the scale, the desktop factor and the widget's width, so a new scale or size
 * runs the layout again, while painting derives the same numbers for itself. A paint first blurs
 * what lies beneath, then puts the kept face of surface, border and glyph over it. The edit is a
 * transparent child on top, so its text and cursor never touch the kept face.
 */
#include "app/screens/servers/servers_search_field.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/glass/glass_border_overlay.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/screens/servers/server_paint_support.h"
#include "foundation/i18n/translator.h"

#include <QLineEdit>
#include <QPainter>

namespace zelk::screens {

ServersSearchField::ServersSearchField(const QString& text, std::function<void(const QString&)> onChanged,
                                       QWidget* parent)
    : QWidget(parent), _edit(new QLineEdit(this)) {
  setObjectName(QStringLiteral("servers_search_field"));
  _edit->setObjectName(QStringLiteral("servers_search_input"));
  _edit->setFrame(false);
  _edit->setTextMargins(0, 0, 0, 0);
  _edit->setAttribute(Qt::WA_MacShowFocusRect, false);
  // Set before textChanged is connected, so the initial text is not reported back through
  // onChanged.
  _edit->setText(text);
  _edit->setPlaceholderText(i18n::tr(QStringLiteral("v2.label.search_hint")));
  QPalette palette = _edit->palette();
  // The edit's own base must stay clear, or it would cover the blurred face painted by the parent.
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(Design::kHintColour));
  _edit->setPalette(palette);
  _edit->setAutoFillBackground(false);
  _edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  // textChanged also fires when code calls setText on the edit, not just on typing. An empty
  // callback is allowed and simply ignored.
  connect(_edit, &QLineEdit::textChanged, this, [onChanged = std::move(onChanged)](const QString& value) {
    if (onChanged) {
      onChanged(value);
    }
  });
}

void ServersSearchField::setScale(const ui::ResponsiveScale& scale) {
  _scale = scale;
  _layout();
  update();
}

// The desktop height is a value of its own: 49 * 1.4 would give 68.6, not 69. Nothing here resizes
// the widget to this height.
double ServersSearchField::fieldHeight() const {
  return (_scale.isDesktop() ? Design::kDesktopHeight : Design::kHeight) * _scale.scaleFactor();
}

void ServersSearchField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layout();
}

// The text gap takes the scale but not the desktop factor. At scale factor 1 the text starts at
// (16 + 24) * 1 + 12 = 52 on a phone and at 40 * 1.4 + 12 = 68 on the desktop.
void ServersSearchField::_layout() {
  const double sf = _scale.scaleFactor();
  const double f = _factor();
  const double left = (Design::kIconGap + Design::kIconSize) * f * sf + Design::kTextGap * sf;
  const double h = fieldHeight();
  ui::TextStyle style{ui::ZelkFonts::kRaleway, Design::kTextSize * f * sf, 600, 0, Qt::white};
  _edit->setFont(style.font(this));
  // The 1.6 leaves room above and below the letters: at scale factor 1 a phone gets ceil(20.71) =
  // 21, placed at y = (49 - 21) / 2 = 14. A field narrower than its insets gets an edit of width
  // 0, not a negative one.
  const int editHeight = static_cast<int>(std::ceil(Design::kTextSize * f * sf * 1.6));
  _edit->setGeometry(static_cast<int>(left), static_cast<int>((h - editHeight) / 2),
                     std::max(0, static_cast<int>(width() - left - Design::kIconGap * f * sf)), editHeight);
}

void ServersSearchField::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const double sf = _scale.scaleFactor();
  const double f = _factor();
  const QRectF field(0, 0, width(), fieldHeight());
  const double radius = Design::kRadius * f * sf;
  ServerPaintSupport::paintBackdropBlur(painter, this, field, radius, Design::kBlurSigma * f * sf, &_mask, &_glass);
  // The key holds the values besides the widget size that shape the face. Anything new that
  // _paintFace depends on has to join it, or an outdated picture could be reused.
  const QString key = QStringLiteral("%1:%2:%3").arg(sf, 0, 'g', 10).arg(f, 0, 'g', 10).arg(fieldHeight(), 0, 'g', 10);
  _face.draw(painter, event->region(), size(), key, [this](QPainter& p) { _paintFace(p); });
}

void ServersSearchField::_paintFace(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  const double sf = _scale.scaleFactor();
  const double f = _factor();
  const QRectF field(0, 0, width(), fieldHeight());
  const double radius = Design::kRadius * f * sf;
  ServerPaintSupport::paintCardSurface(painter, field, radius, Design::kFill,
                                       ui::ZelkShadows::scaled(_scale, Design::kShadowSize * f));
  // Drawn after the half-transparent surface so that the fill does not dim the border.
  ui::paintGlassBorder(painter, field.size(), radius, 1.0);

  const double icon = Design::kIconSize * f * sf;
  ui::GlyphPainter::paint(painter, ui::Glyph::Search,
                          QRectF(Design::kIconGap * f * sf, (field.height() - icon) / 2, icon, icon),
                          QColor::fromRgba(Design::kHintColour));
}

}  // namespace zelk::screens
