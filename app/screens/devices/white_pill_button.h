#pragma once

#include "app/core/widgets/painters/text_block.h"
#include "foundation/paint/shadow.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace zelk::screens {

// The white pill with a black label of the scanner views: "back" and "Try again". Its shadows
// spill beyond the pill, so the widget is the pill grown by a margin; taps count on the pill.
class WhitePillButton : public QWidget {
 public:
  WhitePillButton(QString label, std::function<void()> onTap, QWidget* parent = nullptr);

  // The pill in parent coordinates.
  void place(const QRectF& pill, double radius, ui::TextStyle style, std::vector<paint::BoxShadow> shadows);
  [[nodiscard]] QRectF pill() const;
  [[nodiscard]] const QString& label() const { return _label; }
  void setLabel(QString label);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _label;
  std::function<void()> _onTap;
  QSizeF _size;
  double _radius = 0;
  double _margin = 0;
  ui::TextStyle _style;
  std::vector<paint::BoxShadow> _shadows;
  bool _pressed = false;
};

}  // namespace zelk::screens
