#pragma once

namespace zelk::screens {

// One action at a time per view: a dialog or a page opened from a tap holds the view until it
// answers, so a double tap opens one dialog or one page, not two.
class PendingAction {
 public:
  // Takes the view for an action; false while another holds it.
  [[nodiscard]] bool claim() {
    if (_held) {
      return false;
    }
    _held = true;
    return true;
  }
  void release() { _held = false; }
  [[nodiscard]] bool isHeld() const { return _held; }

 private:
  bool _held = false;
};

}  // namespace zelk::screens
