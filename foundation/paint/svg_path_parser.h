#pragma once

#include <QPainterPath>
#include <QString>
#include <QStringView>

#include <optional>

namespace zelk::paint {

// Where and why path data was refused.
struct SvgPathError {
  qsizetype offset = -1;  // index of the first character that breaks the grammar
  QString message;
};

// Path data in the SVG 1.1 syntax ("M10 10 l5 0 a5 5 0 0 1 5 5 z"): every command, absolute and
// relative, implicit repeats, and elliptical arcs (turned into cubic segments of at most 90
// degrees). Data that breaks the grammar anywhere gives no path at all rather than the part
// before the fault, so a typo in an icon shows up as a missing icon, not a half-drawn one.
// Empty data (or only white space) is a valid, empty path.
class SvgPathParser {
 public:
  [[nodiscard]] static std::optional<QPainterPath> parse(QStringView data, SvgPathError* error = nullptr);
};

}  // namespace zelk::paint
