#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace zelk::storage {
class PreferencesStore;
}

namespace zelk::view {
class SizeClassSwitch;
}

namespace zelk::app {

// The root view's first screen: code entry until "code_entered" is set; then the
// shell on windows wider than 1370 and the welcome screen on narrower ones (so those
// pass through onboarding at every start). The preference is read once; resizing
// across 1370 switches between the shell and the welcome screen.
class CodeGate : public QWidget {
 public:
  enum class Shows { Blank, CodeEntry, Welcome, AppShell };

  static constexpr QRgb kBlankColor = 0xFF040404;

  explicit CodeGate(std::shared_ptr<storage::PreferencesStore> preferences, QWidget* parent = nullptr);

  [[nodiscard]] Shows shows() const;
  [[nodiscard]] std::optional<bool> codeEntered() const { return _codeEntered; }
  [[nodiscard]] QWidget* content() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] Shows _showsFor(double windowWidth) const;

  std::optional<bool> _codeEntered;
  view::SizeClassSwitch* _switch;
};

}  // namespace zelk::app
