#include "foundation/paint/shade_beneath.h"

#include <QGraphicsEffect>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zelk::paint {
namespace {

// The part of `widget` that shows within `source` (an ancestor), in the source's logical
// coordinates, with the widget's top-left; none when it does not show or lies in another window.
std::optional<std::pair<QRect, QPoint>> shownIn(const QWidget& source, const QWidget& widget) {
  if (!widget.isVisible()) {
    return std::nullopt;
  }
  QRect shown = widget.rect();
  QPoint at(0, 0);
  for (const QWidget* w = &widget; w != &source; w = w->parentWidget()) {
    if (!w || w->isWindow() || !w->parentWidget()) {
      return std::nullopt;
    }
    at += w->pos();
    shown = shown.translated(w->pos()) & w->parentWidget()->rect();
  }
  return std::pair{shown, at};
}

// Whether `widget` is drawn through a graphics effect between it and `source`: it then paints
// into the effect's own picture, which the effect lays later and changed (a fade), so nothing of
// it may be laid by the source beneath.
bool drawnThroughEffect(const QWidget& source, const QWidget& widget) {
  for (const QWidget* w = &widget; w && w != &source; w = w->parentWidget()) {
    if (const QGraphicsEffect* effect = w->graphicsEffect(); effect && effect->isEnabled()) {
      return true;
    }
  }
  return false;
}

}  // namespace

void ShadeBeneath::setShade(QImage alpha, QPointF origin) {
  Q_ASSERT(alpha.isNull() || alpha.format() == QImage::Format_Alpha8);
  _alpha = std::move(alpha);
  _origin = origin;
}

void ShadeBeneath::setPicture(const QImage* picture, QRect within, std::function<void()> update) {
  Q_ASSERT(!picture || picture->format() == QImage::Format_ARGB32_Premultiplied);
  _picture = picture;
  _within = within;
  _update = std::move(update);
}

QRegion ShadeBeneath::takeUnfolded(const QImage& target, const QRegion& device) {
  QRegion rest = device;
  if (_foldedTarget == target.constBits() && !_folded.isEmpty()) {
    rest -= _folded;
  }
  _foldedTarget = nullptr;
  _folded = QRegion();
  return rest;
}

void ShadeBeneath::Folding::add(const std::weak_ptr<ShadeBeneath>& shade) {
  const auto same = [&](const std::weak_ptr<ShadeBeneath>& kept) {
    return !kept.owner_before(shade) && !shade.owner_before(kept);
  };
  if (std::find_if(_shades.begin(), _shades.end(), same) == _shades.end()) {
    _shades.push_back(shade);
  }
}

void ShadeBeneath::Folding::begin(const QWidget& source, const StraightTarget& target, qreal ratio) {
  _placed.clear();
  _pictures.clear();
  _target = target.image().constBits();
  std::erase_if(_shades, [](const std::weak_ptr<ShadeBeneath>& s) { return s.expired(); });
  // On whole device pixels at whole ratios only: there the widget's own paint lands its shade
  // and its clip on the same pixels as worked out here.
  const bool whole = ratio == std::round(ratio) && ratio >= 1;
  // A picture goes over the shades: it is folded only when every shade that shows is.
  bool shadeLeft = false;
  std::vector<std::shared_ptr<ShadeBeneath>> pictures;
  for (const std::weak_ptr<ShadeBeneath>& weak : _shades) {
    const std::shared_ptr<ShadeBeneath> shade = weak.lock();
    // What a paint before this one folded is of no use to the widget's paint after this one.
    shade->_foldedTarget = _target;
    shade->_folded = QRegion();
    if (shade->_picture) {
      pictures.push_back(shade);
      continue;
    }
    // A shade not made yet is made and laid by its widget in this very paint.
    const bool shows = shade->_widget && shade->_widget->isVisible();
    if (!whole || shade->_alpha.isNull() || shade->_alpha.devicePixelRatio() != ratio || !shade->_widget ||
        drawnThroughEffect(source, *shade->_widget)) {
      shadeLeft = shadeLeft || shows;
      continue;
    }
    const auto shown = shownIn(source, *shade->_widget);
    if (!shown) {
      continue;
    }
    const QPointF corner = (QPointF(shown->second) + shade->_origin) * ratio;
    if (corner.x() != std::round(corner.x()) || corner.y() != std::round(corner.y())) {
      shadeLeft = true;
      continue;
    }
    const QRect clip(shown->first.topLeft() * static_cast<int>(ratio), shown->first.size() * static_cast<int>(ratio));
    const QPoint at = corner.toPoint() + target.origin();
    const QRect rect = QRect(at, shade->_alpha.size()) & clip.translated(target.origin());
    if (!rect.isEmpty()) {
      _placed.push_back({shade, {&shade->_alpha, at, rect}});
    }
  }
  // Overlapping shades are laid by their widgets, one over the other in their order.
  std::vector<bool> overlaps(_placed.size(), false);
  for (std::size_t i = 0; i < _placed.size(); ++i) {
    for (std::size_t j = i + 1; j < _placed.size(); ++j) {
      if (_placed[i].laid.clip.intersects(_placed[j].laid.clip)) {
        overlaps[i] = overlaps[j] = true;
      }
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < _placed.size(); ++i) {
    if (!overlaps[i]) {
      _placed[kept++] = _placed[i];
    }
  }
  shadeLeft = shadeLeft || kept != _placed.size();
  _placed.resize(kept);
  if (shadeLeft || pictures.size() != 1 || !whole) {
    return;
  }
  // One picture, as the widget lays it: within its part that shows and its own bounds.
  const std::shared_ptr<ShadeBeneath>& picture = pictures.front();
  if (picture->_update) {
    picture->_update();
  }
  if (!picture->_picture || picture->_picture->isNull() || picture->_picture->devicePixelRatio() != ratio ||
      !picture->_widget || drawnThroughEffect(source, *picture->_widget)) {
    return;
  }
  const auto shown = shownIn(source, *picture->_widget);
  if (!shown) {
    return;
  }
  const int r = static_cast<int>(ratio);
  const QRect within = shown->first & picture->_within.translated(shown->second);
  const QPoint at = shown->second * r + target.origin();
  const QRect rect =
      QRect(within.topLeft() * r, within.size() * r).translated(target.origin()) & QRect(at, picture->_picture->size());
  if (!rect.isEmpty()) {
    _pictures.push_back({picture, {picture->_picture, at, rect}});
  }
}

const ShadeBeneath::Folding::PlacedPicture* ShadeBeneath::Folding::pictureOver(const QRect& piece) {
  for (const PlacedPicture& placed : _pictures) {
    const QRect folded = piece & placed.laid.clip;
    if (!folded.isEmpty()) {
      placed.widget->_folded += folded;
      placed.widget->_foldedArea += static_cast<qint64>(folded.width()) * folded.height();
      return &placed;
    }
  }
  return nullptr;
}

const ShadeBeneath::Folding::Placed* ShadeBeneath::Folding::over(const QRect& piece) {
  for (const Placed& placed : _placed) {
    const QRect folded = piece & placed.laid.clip;
    if (!folded.isEmpty()) {
      placed.shade->_folded += folded;
      placed.shade->_foldedArea += static_cast<qint64>(folded.width()) * folded.height();
      return &placed;
    }
  }
  return nullptr;
}

}  // namespace zelk::paint
