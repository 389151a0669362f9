/*
 * Lets a code be typed into a masked, centred line on dark glass. Each change of text, cursor or
 * focus in the line edit goes to the mask, which may answer with a corrected text and cursor;
 * _apply() writes that back and runs the check again until the mask has nothing to correct. The
 * line edit itself capitalises keys, draws the hint and repairs the cursor after a click that
 * brought the prefix. Sizes come from setDesign(), which also renews the hint's font.
 */
#include "app/screens/entry/code_entry_field.h"

#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/painters/text_block.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk::screens {

using D = CodeEntryFieldDesign;

CodeLineEdit::CodeLineEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, Qt::white);
  pal.setColor(QPalette::Highlight, QColor(255, 255, 255, 70));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(pal);
  setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
}

void CodeLineEdit::setHint(QString hint, QFont font, QColor color) {
  _hint = std::move(hint);
  _hintFont = std::move(font);
  _hintColor = color;
  update();
}

// The text is looked at before and after the callback, because the callback may fill in the prefix
// through the mask. Only an empty field filled that way by a mouse click sets the flag.
void CodeLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  const bool wasEmpty = text().isEmpty();
  if (onFocusChanged) {
    onFocusChanged(true);
  }
  // A click that brings the prefix would then place the cursor where it landed, often before
  // the prefix, and what is typed next would go in front of it.
  _prefixedByPress = wasEmpty && !text().isEmpty() && event->reason() == Qt::MouseFocusReason;
}

// Qt gives the focus before it delivers the press, so the flag is already set here. The base class
// must place its cursor first, or it would undo the move to the end.
void CodeLineEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  if (_prefixedByPress) {
    _prefixedByPress = false;
    setCursorPosition(static_cast<int>(text().size()));
  }
}

void CodeLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (onFocusChanged) {
    onFocusChanged(false);
  }
}

void CodeLineEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  // Digits and control characters equal their upper case and take the plain path below, as do Ctrl
  // and Meta shortcuts. A typed "a" is sent on as "A" with the same key code and modifiers.
  if (!typed.isEmpty() && typed != typed.toUpper() &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    QKeyEvent upper(event->type(), event->key(), event->modifiers(), typed.toUpper(), event->isAutoRepeat(),
                    static_cast<ushort>(event->count()));
    QLineEdit::keyPressEvent(&upper);
    // The base class judged the copy, so its verdict is carried back; otherwise a key it ignored
    // would not travel on to the parent widget.
    event->setAccepted(upper.isAccepted());
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CodeLineEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (!text().isEmpty() || _hint.isEmpty()) {
    return;
  }
  // Opened after the base class has finished its own painting, so the hint lies on top of it.
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(_hintFont);
  painter.setPen(_hintColor);
  painter.drawText(rect(), Qt::AlignCenter, _hint);
}

CodeEntryField::CodeEntryField(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("code_entry_field_box"));
  _padding = new QWidget;
  auto* row = new QHBoxLayout(_padding);
  row->setContentsMargins(0, 0, 0, 0);
  _edit = new CodeLineEdit;
  _edit->setObjectName(QStringLiteral("code_entry_field"));
  row->addWidget(_edit);
  ui::LiquidGlassConfig glass;
  glass.opacity = D::kGlassOpacity;
  glass.blurSigma = D::kGlassSigma;
  glass.borderRadius = D::kRadius;
  glass.showArcs = false;
  glass.showInnerShadows = false;
  glass.arcsOnTop = false;
  _glass = new ui::LiquidGlassEffect(glass, _padding, this);

  _edit->onFocusChanged = [this](bool hasFocus) {
    if (auto value = _mask.onFocusChanged(hasFocus)) {
      _apply(*value);
    }
  };
  // Both signals are needed: the cursor can move into the prefix without any change of text.
  connect(_edit, &QLineEdit::textChanged, this, [this] { _onChanged(); });
  connect(_edit, &QLineEdit::cursorPositionChanged, this, [this] { _onChanged(); });
  connect(_edit, &QLineEdit::returnPressed, this, [this] {
    if (onSubmit) {
      onSubmit();
    }
  });
}

void CodeEntryField::_apply(const CodeFieldValue& value) {
  // setText() emits its signals before the cursor is set. Without the flag the mask would judge
  // the new text with a cursor that is not yet the intended one.
  _applying = true;
  _edit->setText(value.text);
  _edit->setCursorPosition(value.cursor);
  _applying = false;
  // Setting the text notifies again; that pass finds the text in form.
  _onChanged();
}

void CodeEntryField::_onChanged() {
  if (_applying) {
    return;
  }
  auto next = _mask.onValueChanged({_edit->text(), _edit->cursorPosition()});
  // A selection that reaches into the prefix stays whole, so it can be typed over or deleted.
  if (next && !(next->text == _edit->text() && _edit->hasSelectedText())) {
    _apply(*next);
  }
}

void CodeEntryField::setDesign(double width, double height, double sf) {
  // Stored before setHint() runs at the end, which sizes the hint's font by it.
  _sf = sf;
  _height = height;
  auto config = _glass->config();
  // The glass takes design units, while the widget itself is fixed in rounded pixels: 24 units of
  // padding at a scale of 1.5 become 36.
  config.width = width;
  config.height = height;
  _glass->setConfig(config);
  setFixedSize(static_cast<int>(std::round(width * sf)), static_cast<int>(std::round(height * sf)));
  _glass->move(0, 0);
  _padding->layout()->setContentsMargins(static_cast<int>(std::round(D::kPadding * sf)), 0,
                                         static_cast<int>(std::round(D::kPadding * sf)), 0);
  ui::TextStyle textStyle{ui::ZelkFonts::kRaleway, D::kTextSize * sf, 700, 0, Qt::white};
  QFont font = textStyle.font(_edit);
  font.setLetterSpacing(QFont::AbsoluteSpacing, D::kLetterSpacing * sf);
  _edit->setFont(font);
  setHint(_hint);
}

void CodeEntryField::setHint(const QString& hint) {
  _hint = hint;
  const ui::TextStyle hintStyle{ui::ZelkFonts::kRaleway, D::kHintSize * _sf, 600, 0, QColor::fromRgba(D::kHintColor)};
  _edit->setHint(hint, hintStyle.font(_edit), hintStyle.color);
}

void CodeEntryField::setBackdropSource(const paint::BackdropSource* source) { _glass->setBackdropSource(source); }

// Painted by the parent, so the fill lies beneath the glass and the text; its alpha of 0xD9 is 217
// of 255, about 85 percent black.
void CodeEntryField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(D::kFill));
  const double r = D::kRadius * _sf;
  painter.drawRoundedRect(QRectF(rect()), r, r);
}

}  // namespace zelk::screens
