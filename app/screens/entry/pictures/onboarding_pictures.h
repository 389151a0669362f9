#pragma once

#include <QImage>
#include <QSize>

namespace zelk::screens::pictures {

// The pictures of the entry screens, drawn by us: the onboarding sequence (a globe
// that turns and lights up as the user slides), the wide desktop hero and the credit badge.
struct OnboardingPictureSizes {
  // The phone sequence is shown 451.95 wide, the tablet one 666.4 at a 1194 high window; the
  // bottom quarter is faded out on screen, so the pictures end there.
  static constexpr QSize kPhoneFrame{452, 520};
  static constexpr QSize kTabletFrame{666, 720};
  static constexpr QSize kDesktopHero{1221, 785};
  static constexpr QSize kCreditBadge{429, 239};
  static constexpr int kFrameCount = 97;
};

// Frame n of 1..97 at `size`.
[[nodiscard]] QImage renderOnboardingFrame(int n, QSize size);
[[nodiscard]] QImage renderDesktopHero(QSize size);
[[nodiscard]] QImage renderCreditBadge(QSize size);

}  // namespace zelk::screens::pictures
