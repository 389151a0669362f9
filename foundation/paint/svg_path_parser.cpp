/*
 * Turns SVG path data into a painter path in one pass from left to right. A scanner hands out
 * numbers and flags, and the parse loop gathers one group of arguments at a time, draws its
 * segment and carries the current point, the subpath's start and the last control point on to the
 * next. Arcs are first converted to a centre and angles, then drawn as cubics. The first error
 * ends the parse and drops what was built so far.
 */
#include "foundation/paint/svg_path_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zelk::paint {
namespace {

bool isWsp(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads the tokens of path data; every read reports failure instead of throwing.
class Scanner {
 public:
  explicit Scanner(QStringView data) : _data(data) {}

  [[nodiscard]] qsizetype offset() const { return _i; }
  [[nodiscard]] bool atEnd() const { return _i >= _data.size(); }
  // The null character at the end matches no digit, sign or comma, so the readers below need no
  // end check of their own.
  [[nodiscard]] QChar peek() const { return atEnd() ? QChar() : _data[_i]; }
  // Does not check for the end; call it only after peek() has shown a character.
  void advance() { ++_i; }

  void skipWsp() {
    while (!atEnd() && isWsp(_data[_i])) {
      ++_i;
    }
  }

  // Between two arguments: white space with at most one comma. Returns false for a comma
  // that no argument follows.
  bool skipSeparator() {
    skipWsp();
    if (peek() == u',') {
      ++_i;
      skipWsp();
      return startsNumber();
    }
    // Without a comma nothing is checked here; a missing argument is found by the number() or
    // flag() call that follows.
    return true;
  }

  // Looks at one character only, so "-" passes here and is refused by number().
  [[nodiscard]] bool startsNumber() const {
    const QChar c = peek();
    return isDigit(c) || c == u'.' || c == u'-' || c == u'+';
  }

  // sign? (digits (. digits?)? | . digits) (e sign? digits)?
  std::optional<double> number() {
    const qsizetype begin = _i;
    if (peek() == u'-' || peek() == u'+') {
      ++_i;
    }
    int digits = 0;
    while (isDigit(peek())) {
      ++_i;
      ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." does not. A
    // second point ends the number: ".5.5" is read as two.
    if (peek() == u'.') {
      ++_i;
      while (isDigit(peek())) {
        ++_i;
        ++digits;
      }
    }
    if (digits == 0) {
      // Going back to the start makes the reported offset point at the number rather than into it.
      _i = begin;
      return std::nullopt;
    }
    // An exponent only when digits follow: "1e" leaves the "e" to be refused as a command.
    if (peek() == u'e' || peek() == u'E') {
      qsizetype j = _i + 1;
      if (j < _data.size() && (_data[j] == u'-' || _data[j] == u'+')) {
        ++j;
      }
      if (j < _data.size() && isDigit(_data[j])) {
        _i = j;
        while (isDigit(peek())) {
          ++_i;
        }
      }
    }
    bool ok = false;
    const double value = _data.sliced(begin, _i - begin).toDouble(&ok);
    // Refuses values beyond a double's range, such as "1e999", before they can reach the geometry.
    if (!ok || !std::isfinite(value)) {
      _i = begin;
      return std::nullopt;
    }
    return value;
  }

  // Arc flags are one character each and need no separator: "a1 1 0 1120 0".
  std::optional<bool> flag() {
    const QChar c = peek();
    if (c != u'0' && c != u'1') {
      return std::nullopt;
    }
    ++_i;
    return c == u'1';
  }

 private:
  QStringView _data;
  qsizetype _i = 0;
};

constexpr double kPi = std::numbers::pi;

// The arc from `from` to `to` (SVG implementation notes F.6.5 and F.6.6) as cubic segments.
void appendArc(QPainterPath& path, const QPointF& from, double rx, double ry, double rotationDeg, bool largeArc,
               bool sweep, const QPointF& to) {
  if (from == to) {
    return;
  }
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = rotationDeg * kPi / 180.0;
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);
  const double dx2 = (from.x() - to.x()) / 2.0;
  const double dy2 = (from.y() - to.y()) / 2.0;
  // Half the chord, turned into the ellipse's own axes: with the chord's middle as origin, the
  // start is (x1p, y1p) and the end is its negative.
  const double x1p = cosPhi * dx2 + sinPhi * dy2;
  const double y1p = -sinPhi * dx2 + cosPhi * dy2;

  // Radii too small to reach the end point grow just enough.
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // From (0, 0) to (20, 0) with radii 1, lambda is 100, so both radii grow by 10 and the arc
  // becomes a half circle.
  if (lambda > 1) {
    const double root = std::sqrt(lambda);
    rx *= root;
    ry *= root;
  }
  const double rx2 = rx * rx;
  const double ry2 = ry * ry;
  const double denominator = rx2 * y1p * y1p + ry2 * x1p * x1p;
  // Rounding can leave the numerator just below zero once the radii have been grown; the clamp
  // keeps the root from giving NaN.
  double coef = denominator > 0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - denominator) / denominator)) : 0.0;
  // Two ellipses pass through both points, and the sign picks one centre. From (0, 0) to (10, 10)
  // with radii 10, differing flags keep coef at 1 and put the centre at (0, 10).
  if (largeArc == sweep) {
    coef = -coef;
  }
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2.0;
  const double cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2.0;

  const double ux = (x1p - cxp) / rx;
  const double uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx;
  const double vy = (-y1p - cyp) / ry;
  const double theta1 = std::atan2(uy, ux);
  // The signed angle from start to end is at most half a turn; the sweep flag then decides whether
  // to go the other way round. In the example above it is +90 degrees, which a sweep of 0 turns
  // into -270, the large arc.
  double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  if (!sweep && delta > 0) {
    delta -= 2 * kPi;
  } else if (sweep && delta < 0) {
    delta += 2 * kPi;
  }

  // The small allowance keeps a rounding error from adding a segment: a half circle gives 2, not
  // 3.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (kPi / 2) - 1e-9)));
  const double step = delta / segments;
  // Handle length on the unit circle, about 0.552 for a quarter turn. It is negative for a
  // negative step, which points the handles along the direction of travel.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  // Takes a point of the unit circle to the ellipse: scaled by the radii, rotated, then moved to
  // the centre.
  auto map = [&](double x, double y) {
    return QPointF(cx + rx * cosPhi * x - ry * sinPhi * y, cy + rx * sinPhi * x + ry * cosPhi * y);
  };
  double a0 = theta1;
  for (int i = 0; i < segments; ++i) {
    const double a1 = a0 + step;
    const double c0 = std::cos(a0), s0 = std::sin(a0);
    const double c1 = std::cos(a1), s1 = std::sin(a1);
    // The last segment ends on the given point itself, so rounding leaves no gap before the next
    // command.
    const QPointF end = i + 1 == segments ? to : map(c1, s1);
    path.cubicTo(map(c0 - k * s0, s0 + k * c0), map(c1 + k * s1, s1 - k * c1), end);
    a0 = a1;
  }
}

// Gives -1 for a letter that is no command, which parse() uses to refuse it.
int argumentCount(QChar command) {
  switch (command.toUpper().unicode()) {
    case u'M':
    case u'L':
    case u'T':
      return 2;
    case u'H':
    case u'V':
      return 1;
    case u'C':
      return 6;
    case u'S':
    case u'Q':
      return 4;
    case u'A':
      return 7;
    case u'Z':
      return 0;
    default:
      return -1;
  }
}

}  // namespace

std::optional<QPainterPath> SvgPathParser::parse(QStringView data, SvgPathError* error) {
  Scanner in(data);
  // Reports the scanner's present position, so a check has to fail before the offending character
  // is passed.
  auto fail = [&](const QString& message) -> std::optional<QPainterPath> {
    if (error) {
      error->offset = in.offset();
      error->message = message;
    }
    return std::nullopt;
  };

  QPainterPath path;
  QPointF current(0, 0);
  QPointF subpathStart(0, 0);
  QPointF lastControl;  // the second control point of the last cubic, or the last quadratic's
  QChar previous;       // the command (upper case) of the last segment drawn
  bool reopenAfterClose = false;

  in.skipWsp();
  if (in.atEnd()) {
    return path;
  }
  // This also ensures that a command is set before a bare number can repeat it.
  if (in.peek() != u'M' && in.peek() != u'm') {
    return fail(QStringLiteral("path data must begin with a moveto"));
  }

  QChar command;
  while (true) {
    in.skipWsp();
    if (in.atEnd()) {
      break;
    }
    const QChar c = in.peek();
    if (c.isLetter()) {
      if (argumentCount(c) < 0) {
        return fail(QStringLiteral("unknown command '%1'").arg(c));
      }
      command = c;
      in.advance();
      in.skipWsp();
    } else if (!in.startsNumber()) {
      return fail(QStringLiteral("unexpected character '%1'").arg(c));
    } else if (command.toUpper() == u'Z') {
      return fail(QStringLiteral("closepath takes no arguments"));
    }
    // Otherwise a number repeats the last command (a moveto repeats as a lineto).

    const bool relative = command.isLower();
    const QChar op = command.toUpper();
    if (op == u'Z') {
      // A subpath that is still a lone moveto has nothing to close.
      if (path.elementCount() > 0 && !path.isEmpty()) {
        path.closeSubpath();
      }
      // A relative moveto may follow and counts from here. The path's own moveTo waits for a
      // drawing command, so "z m5 5" leaves no stray element.
      current = subpathStart;
      reopenAfterClose = true;
      previous = op;
      continue;
    }

    std::array<double, 7> args{};
    const int count = argumentCount(op);
    for (int i = 0; i < count; ++i) {
      if (i > 0 && !in.skipSeparator()) {
        return fail(QStringLiteral("a comma must be followed by an argument"));
      }
      // Read as a number, the "0120" of "a10 10 0 0120 0" would be one value; as flags it gives 0
      // and 1 and leaves 20 for the end point.
      if (op == u'A' && (i == 3 || i == 4)) {
        const auto f = in.flag();
        if (!f) {
          return fail(QStringLiteral("arc flag must be 0 or 1"));
        }
        args[i] = *f ? 1 : 0;
        continue;
      }
      const auto n = in.number();
      if (!n) {
        return fail(i == 0 ? QStringLiteral("command '%1' needs arguments").arg(command)
                           : QStringLiteral("expected a number"));
      }
      args[i] = *n;
    }
    // One comma may separate this argument group from a repeated one.
    in.skipWsp();
    if (in.peek() == u',') {
      in.advance();
      in.skipWsp();
      if (!in.startsNumber()) {
        return fail(QStringLiteral("a comma must be followed by an argument"));
      }
    }

    // Copied before current moves, so the control points and end of one group share the same
    // origin.
    const QPointF origin = relative ? current : QPointF(0, 0);
    auto point = [&](int i) { return QPointF(args[i], args[i + 1]) + origin; };

    if (op == u'M') {
      current = point(0);
      subpathStart = current;
      path.moveTo(current);
      reopenAfterClose = false;
      previous = op;
      // Further coordinate pairs are implicit linetos.
      command = relative ? u'l' : u'L';
      continue;
    }
    if (reopenAfterClose) {
      // After a closepath the next segment starts where the closed subpath began.
      path.moveTo(subpathStart);
      reopenAfterClose = false;
    }

    switch (op.unicode()) {
      case u'L':
        current = point(0);
        path.lineTo(current);
        break;
      case u'H':
        // Only one axis changes, so point(), which reads a pair, does not fit here.
        current.setX(relative ? current.x() + args[0] : args[0]);
        path.lineTo(current);
        break;
      case u'V':
        current.setY(relative ? current.y() + args[0] : args[0]);
        path.lineTo(current);
        break;
      case u'C':
        lastControl = point(2);
        current = point(4);
        path.cubicTo(point(0), lastControl, current);
        break;
      case u'S': {
        // Mirrors the last control point about the current one: at (10, 0) after a control of (10,
        // 10) it gives (10, -10). This has to happen before both are overwritten.
        const QPointF first = (previous == u'C' || previous == u'S') ? 2 * current - lastControl : current;
        lastControl = point(0);
        current = point(2);
        path.cubicTo(first, lastControl, current);
        break;
      }
      case u'Q':
        lastControl = point(0);
        current = point(2);
        path.quadTo(lastControl, current);
        break;
      case u'T':
        // The mirrored point is stored, so a run of T commands keeps reflecting from one to the
        // next. After anything but a quadratic the control is the current point.
        lastControl = (previous == u'Q' || previous == u'T') ? 2 * current - lastControl : current;
        current = point(0);
        path.quadTo(lastControl, current);
        break;
      case u'A': {
        const QPointF end = point(5);
        appendArc(path, current, args[0], args[1], args[2], args[3] != 0, args[4] != 0, end);
        current = end;
        break;
      }
      default:
        break;
    }
    // Mirroring depends on this: a line or arc in between makes a following S or T start without a
    // reflected control.
    previous = op;
  }
  return path;
}

}  // namespace zelk::paint
