/*
 * Guards that change a QPainter for one block and undo the change in their destructors, so an
 * early return still restores it. PainterSaver uses the painter's save stack, while the others
 * remember one setting and write back just that. Each holds a reference, so the painter must
 * outlive the guard and still be active when it ends.
 */
#pragma once

#include <QPainter>

namespace zelk::paint {

// Restores the painter's whole state when it leaves scope.
class PainterSaver {
 public:
  // A save() made inside the scope needs its own restore() there, or the destructor pops the wrong
  // level.
  explicit PainterSaver(QPainter& painter) : _painter(painter) { _painter.save(); }
  ~PainterSaver() { _painter.restore(); }
  PainterSaver(const PainterSaver&) = delete;
  PainterSaver& operator=(const PainterSaver&) = delete;

 private:
  QPainter& _painter;
};

// Multiplies the painter's opacity for the scope.
class ScopedOpacity {
 public:
  ScopedOpacity(QPainter& painter, qreal opacity) : _painter(painter), _previous(painter.opacity()) {
    // Scopes nest by multiplying: 0.5 inside 0.5 draws at 0.25.
    _painter.setOpacity(_previous * opacity);
  }
  ~ScopedOpacity() { _painter.setOpacity(_previous); }
  ScopedOpacity(const ScopedOpacity&) = delete;
  ScopedOpacity& operator=(const ScopedOpacity&) = delete;

 private:
  QPainter& _painter;
  qreal _previous;
};

class ScopedCompositionMode {
 public:
  ScopedCompositionMode(QPainter& painter, QPainter::CompositionMode mode)
      : _painter(painter), _previous(painter.compositionMode()) {
    _painter.setCompositionMode(mode);
  }
  ~ScopedCompositionMode() { _painter.setCompositionMode(_previous); }
  ScopedCompositionMode(const ScopedCompositionMode&) = delete;
  ScopedCompositionMode& operator=(const ScopedCompositionMode&) = delete;

 private:
  QPainter& _painter;
  QPainter::CompositionMode _previous;
};

// Anti-aliasing and smooth image scaling for the scope.
class ScopedHighQuality {
 public:
  explicit ScopedHighQuality(QPainter& painter) : _painter(painter), _previous(painter.renderHints()) {
    _painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  }
  ~ScopedHighQuality() {
    // Setting hints only adds to those already on, so both are switched off first and the
    // remembered ones then turned on again.
    _painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform, false);
    _painter.setRenderHints(_previous, true);
  }
  ScopedHighQuality(const ScopedHighQuality&) = delete;
  ScopedHighQuality& operator=(const ScopedHighQuality&) = delete;

 private:
  QPainter& _painter;
  QPainter::RenderHints _previous;
};

}  // namespace zelk::paint
