#pragma once

#include "app/screens/entry/code_mask.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>

namespace zelk::paint {
class BackdropSource;
}
namespace zelk::ui {
class LiquidGlassEffect;
}

namespace zelk::screens {

// The code's text box: what it is typed into, with the hint drawn in its own style and typed
// letters capitalised as an on-screen keyboard would.
class CodeLineEdit : public QLineEdit {
 public:
  explicit CodeLineEdit(QWidget* parent = nullptr);

  void setHint(QString hint, QFont font, QColor color);
  [[nodiscard]] const QString& hint() const { return _hint; }
  [[nodiscard]] const QFont& hintFont() const { return _hintFont; }
  std::function<void(bool hasFocus)> onFocusChanged;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool _prefixedByPress = false;
  QString _hint;
  QFont _hintFont;
  QColor _hintColor;
};

struct CodeEntryFieldDesign {
  static constexpr QRgb kFill = 0xD9000000;
  static constexpr double kRadius = 35.36;
  static constexpr double kGlassOpacity = 0.15;
  static constexpr double kGlassSigma = 20;
  static constexpr double kPadding = 24;
  static constexpr double kTextSize = 18;
  static constexpr double kLetterSpacing = 1;
  static constexpr double kHintSize = 16;
  static constexpr QRgb kHintColor = 0xFF6B6B6B;
};

// The masked access-code field on a dark pane of glass, w by h design units.
class CodeEntryField : public QWidget {
 public:
  explicit CodeEntryField(QWidget* parent = nullptr);

  // Sizes and fonts for the design box at the scale factor.
  void setDesign(double width, double height, double sf);
  void setBackdropSource(const paint::BackdropSource* source);
  void setHint(const QString& hint);

  [[nodiscard]] CodeLineEdit* lineEdit() const { return _edit; }
  [[nodiscard]] QString text() const { return _edit->text(); }
  [[nodiscard]] const CodeMask& mask() const { return _mask; }

  // The keyboard's done action (Enter).
  std::function<void()> onSubmit;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _apply(const CodeFieldValue& value);
  void _onChanged();

  CodeMask _mask;
  CodeLineEdit* _edit;
  QWidget* _padding;
  ui::LiquidGlassEffect* _glass;
  double _sf = 1;
  double _height = 56;
  QString _hint;
  bool _applying = false;
};

}  // namespace zelk::screens
