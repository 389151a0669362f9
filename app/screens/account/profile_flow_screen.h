#pragma once

#include "app/screens/common/support_link_opener.h"
#include "foundation/animation/ticker.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace zelk::screens {

// The profile tab: the plan pages one at a time as numbered steps. Phones and tablets start at
// the premium offer, then the tariff page, payment and subscription active; desktops start at
// the tariff page. The tariff page's start button opens the support chat and stays put.
class ProfileFlowScreen : public QWidget {
 public:
  explicit ProfileFlowScreen(QWidget* parent = nullptr,
                             anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] int step() const { return _step; }
  [[nodiscard]] QWidget* current() const { return _current; }
  [[nodiscard]] const SupportLinkOpener& supportLink() const { return _support; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _advance();
  void _reset();
  void _openTelegram();
  void _setStep(int step);
  void _build();

  int _step = 0;
  anim::FrameScheduler& _scheduler;
  std::optional<bool> _builtDesktop;
  int _builtStep = -1;
  QPointer<QWidget> _current;
  SupportLinkOpener _support;
};

}  // namespace zelk::screens
