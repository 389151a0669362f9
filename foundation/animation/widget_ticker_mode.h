#pragma once

#include "foundation/animation/ticker.h"

#include <memory>

class QWidget;

namespace zelk::anim {

// Gives the subtree under `root` a ticker mode (the same one on later calls).
// The shell mutes a hidden tab's animations through it. The mode nests in the
// mode of the nearest ancestor that has one, and modes already installed below
// `root` nest in it; moving `root` to another parent links it anew. (A subtree
// moved by an ancestor without a mode keeps its old links: containers that move
// subtrees give them a mode first.)
std::shared_ptr<TickerMode> installTickerMode(QWidget* root);

// The ticker mode of the nearest ancestor (or `widget` itself) that has one.
[[nodiscard]] std::shared_ptr<TickerMode> tickerModeFor(const QWidget* widget);

}  // namespace zelk::anim
