#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/view/size_class_switch.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelk::ui {

// Runs a view's `layout(scale)` whenever the view or its window changes size,
// when the view is first shown and when it moves to another window, so a view
// places its children from its design numbers in one function:
//
//   HomeScreen::HomeScreen() { ScaleLayout::install(this, [this](const ResponsiveScale& s) { _layout(s); }); }
//
// Owned by the view.
class ScaleLayout : public QObject {
 public:
  using Layout = std::function<void(const ResponsiveScale&)>;

  static ScaleLayout* install(QWidget* view, Layout layout);

  // Runs the layout now.
  void relayout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ScaleLayout(QWidget* view, Layout layout);
  void _watchWindow();

  QPointer<QWidget> _view;
  QPointer<QWidget> _window;
  Layout _layout;
};

// A subtree built for the window's form factor, built anew when the window
// crosses 600 or 1370 (and only then).
class FormFactorSwitch : public view::SizeClassSwitch {
 public:
  using Builder = std::function<QWidget*(FormFactor)>;

  explicit FormFactorSwitch(Builder build, QWidget* parent = nullptr);

  [[nodiscard]] FormFactor formFactor() const { return static_cast<FormFactor>(sizeClass()); }
};

}  // namespace zelk::ui
