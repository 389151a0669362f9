#pragma once

#include <Qt>

#include <optional>

class QWidget;

namespace zelk::ui {

enum class FormFactor { Phone, Tablet, Desktop };

// Form factor and design-unit size from the window's logical size alone: desktop
// wider than 1370, tablet wider than 600, phone otherwise. Made afresh at every
// lookup; nothing caches it.
class ResponsiveScale {
 public:
  ResponsiveScale(double width, double height) : _width(width), _height(height) {}

  // The scale of the window `widget` lies in.
  [[nodiscard]] static ResponsiveScale of(const QWidget* widget);

  [[nodiscard]] double width() const { return _width; }
  [[nodiscard]] double height() const { return _height; }

  [[nodiscard]] FormFactor formFactor() const;
  [[nodiscard]] bool isDesktop() const { return _width > 1370; }
  [[nodiscard]] bool isTablet() const { return _width > 600 && !(_width > 1370); }
  [[nodiscard]] bool isPhone() const { return !isDesktop() && !isTablet(); }

  // Desktop width / 1440, tablet height / 852, phone max(width, 350) / 393.
  [[nodiscard]] double scaleFactor() const;
  // On desktops x on a 900-high canvas, elsewhere x * scaleFactor.
  [[nodiscard]] double vh(double x) const;
  // Tablets follow the height on a 1194-high canvas.
  [[nodiscard]] double adaptive(double phoneValue, double tabletValue) const;
  [[nodiscard]] double positionedLeft(double x) const;
  [[nodiscard]] std::optional<double> positionedRight(std::optional<double> x = std::nullopt) const;
  // On tablets `view` wrapped in a widget that centres it; elsewhere `view` itself.
  [[nodiscard]] QWidget* centerOnTablet(QWidget* view) const;
  [[nodiscard]] double contentAreaWidth() const;
  [[nodiscard]] double contentPadding() const { return (_width - contentAreaWidth()) / 2.0; }
  [[nodiscard]] Qt::Alignment contentTextAlign() const;
  [[nodiscard]] double sidebarWidth() const;

  bool operator==(const ResponsiveScale&) const = default;

 private:
  double _width;
  double _height;
};

}  // namespace zelk::ui
