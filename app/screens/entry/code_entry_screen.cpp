/*
 * Shows the page where an access code is entered, checks the code through the auth bloc and goes
 * on to the home route when it is accepted. _geometry() works out the boxes from the window, the
 * scale, the hero's aspect, the keyboard and the error text; _layout() sizes the controls by it
 * and _applyEntrance() moves and fades them as the entrance runs. The hero, title, subtitle, error
 * and button shadow are painted by the screen itself. A submit sets the busy flag and sends an
 * event, and the followed auth states clear it, show an error or navigate.
 */
#include "app/screens/entry/code_entry_screen.h"

#include "app/core/config/support_link.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_gradients.h"
#include "app/core/utils/scale_layout.h"
#include "app/core/utils/window_metrics.h"
#include "app/core/widgets/text/app_header.h"
#include "app/features/auth/auth_bloc.h"
#include "app/screens/entry/code_entry_field.h"
#include "app/screens/entry/entry_assets.h"
#include "app/screens/entry/entry_paint.h"
#include "app/screens/entry/entry_widgets.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/launch/url_launcher.h"
#include "foundation/paint/decoded_image_cache.h"
#include "foundation/paint/shadow.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"
#include "foundation/view/state_follower.h"

#include <QCoroTask>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zelk::screens {

namespace {
Q_LOGGING_CATEGORY(lcCodeEntry, "zelk.screens.code_entry")

using D = CodeEntryDesign;

QString text(const char* key) { return i18n::Translator::instance().tr(QString::fromLatin1(key)); }

// Callers use the result as an opacity and take 1 - v as the share of the rise still to go, so
// they count on a value from 0 to 1.
double value(double t, D::Interval i) { return EntryPaint::interval(t, i.begin, i.end); }

ui::TextStyle raleway(double size, int weight, double lineHeight, QRgb color) {
  return {ui::ZelkFonts::kRaleway, size, weight, lineHeight, QColor::fromRgba(color)};
}

const QString kHomeRoute = QStringLiteral("/home");
// Names a stored flag: with another name, flags written earlier would no longer be found.
const QString kCodeEnteredKey = QStringLiteral("code_entered");
}  // namespace

// One layout in pixels of this widget, at the elements' resting places; the entrance's offsets are
// added by whoever places or paints them. It is worked out anew on demand and not kept, so it
// can't go stale.
struct CodeEntryScreen::Geometry {
  ui::FormFactor form = ui::FormFactor::Phone;
  double sf = 1;
  QRectF hero;
  QRectF title;
  std::vector<QPointF> words;  // top-left of each title word
  QStringList wordTexts;
  ui::TextStyle titleStyle;
  QRectF subtitle;
  ui::TextStyle subtitleStyle;
  Qt::Alignment subtitleAlign = Qt::AlignLeft;
  QRectF field;
  QRectF error;
  QRectF button;
  QRectF link;
  QRectF logo;
};

CodeEntryScreen::CodeEntryScreen(QWidget* parent) : QWidget(parent), _entrance(D::kEntrance) {
  setObjectName(QStringLiteral("CodeEntryScreen"));
  // Qt no longer clears the widget before a paint, so paintEvent() has to cover the whole region
  // itself; the kept background does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  _field = new CodeEntryField(this);
  _field->setBackdropSource(this);
  _field->onSubmit = [this] { _submitCode(); };
  _button = new ActivateButton(
      text("v2.button.activate"), [this] { _submitCode(); }, this);
  _button->setObjectName(QStringLiteral("code_entry_activate_button"));
  _link = new TapLink(
      text("v2.code_entry.no_code"), [this] { _openGetCodeLink(); }, this);
  _link->setObjectName(QStringLiteral("code_entry_no_code_link"));
  // Comes after the three controls are created, because _layout() uses each of them.
  ui::ScaleLayout::install(this, [this](const ui::ResponsiveScale&) { _layout(); });
  _entranceTick = _entrance.addListener([this](double) { _applyEntrance(); });
  _entrance.forward();
  _attach();
}

CodeEntryScreen::~CodeEntryScreen() = default;

bool CodeEntryScreen::event(QEvent* event) {
  // The bloc is looked up through the parents, which may not be in place yet in the constructor,
  // so the search is repeated when the screen gets a parent or is shown.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    _attach();
  }
  return QWidget::event(event);
}

void CodeEntryScreen::_attach() {
  // Once following, later calls do nothing, so the states are never handled twice.
  if (_follower) {
    return;
  }
  _auth = view::Provider<auth::AuthBloc>::of(this);
  if (!_auth) {
    return;
  }
  _follower = view::follow(this, _auth, [this](const auth::AuthState& state) {
    if (std::holds_alternative<auth::AuthValidating>(state)) {
      _busy = true;
      _error.reset();
    } else if (std::holds_alternative<auth::AuthAuthenticated>(state)) {
      // Busy ends before the navigation: if that finds no navigator, the page stays usable.
      _busy = false;
      _onAuthenticated();
    } else if (std::holds_alternative<auth::AuthError>(state)) {
      _busy = false;
      // Every failure shows the one text, whatever the state carries.
      _error = text("v2.code_entry.error_invalid_code");
    } else {
      // States other than these three leave the button, the error and the layout as they are.
      return;
    }
    _button->setBusy(_busy);
    // The error takes up height in the column, so its coming or going moves the other elements.
    _layout();
    update();
  });
}

void CodeEntryScreen::_submitCode() {
  // One check at a time: a second submit (a double click, Enter while the first runs) could
  // take a second device slot.
  if (_busy || !_auth) {
    return;
  }
  const auto code = CodeMask::submission(_field->text());
  // Without a code fit to submit nothing happens, and an error already shown stays.
  if (!code) {
    return;
  }
  // Set here and not left to the validating state, so a second submit is stopped even before the
  // bloc answers.
  _busy = true;
  _error.reset();
  _button->setBusy(true);
  _layout();
  update();
  // Sent last, when the page already shows itself busy; the answer arrives through the follower in
  // _attach().
  _auth->add(auth::ValidateAccessCode{*code});
}

void CodeEntryScreen::_onAuthenticated() {
  // A failure to store the flag is only logged: the code was accepted, so the user still goes on.
  try {
    di::ServiceLocator::instance().get<storage::PreferencesStore>()->setBool(kCodeEnteredKey, true);
  } catch (const std::exception& error) {
    qCWarning(lcCodeEntry) << "Could not store that a code was entered:" << error.what();
  }
  // A repeated authenticated state stores the flag again but does not push a second page.
  if (_navigating) {
    return;
  }
  auto* navigator = view::Navigator::of(this);
  if (!navigator) {
    qCWarning(lcCodeEntry) << "No navigator above the code entry screen";
    return;
  }
  // Set only once a navigator is found, so that without one a later authenticated state can try
  // again.
  _navigating = true;
  // The answer of the replacing page is of no interest here.
  (void)navigator->pushNamedAndRemoveAll(kHomeRoute);
}

void CodeEntryScreen::_openGetCodeLink() {
  const QUrl url(app::kSupportChatLink);
  QCoro::connect(
      [](QUrl url) -> QCoro::Task<> {
        auto& launcher = launch::UrlLauncher::instance();
        if (co_await launcher.canLaunch(url)) {
          (void)co_await launcher.launch(url);
        }
      }(url),
      this, [] {});
}

void CodeEntryScreen::mousePressEvent(QMouseEvent* event) {
  // A tap beside the controls closes the keyboard: the field loses the focus.
  _field->lineEdit()->clearFocus();
  // Gives the focus to the page itself. The field's focus-out runs on the way, and with it the
  // mask's handling of a lost focus.
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

QString CodeEntryScreen::_heroPathForForm() const {
  const auto scale = ui::ResponsiveScale::of(this);
  if (scale.isDesktop()) {
    return QStringLiteral("assets/images/welcome-desktop.png");
  }
  if (scale.isTablet()) {
    return QStringLiteral("assets/images/hf_tablet/frame_01.webp");
  }
  return QStringLiteral("assets/images/hf_mobile/frame_01.webp");
}

// Runs at each layout but acts only when the form factor asks for another picture. The aspect is
// known at once and the pixels follow later, so the layout does not jump when the picture arrives.
void CodeEntryScreen::_ensureHero() {
  const QString path = _heroPathForForm();
  if (path == _heroPath) {
    return;
  }
  _heroPath = path;
  // Dropped at once, so the former form's picture is not drawn in the new form's box.
  _heroImage = {};
  const QString file = entryAssetPath(path);
  const QSize own = QImageReader(file).size();
  // Height over width: a picture of 800 by 1200 gives 1.5. An unreadable size falls back to a
  // square, which also avoids a division by zero.
  _heroAspect = own.isEmpty() ? 1.0 : double(own.height()) / own.width();
  QCoro::connect(paint::DecodedImageCache::decodeInBackground(file), this, [this, path](const QImage& image) {
    if (path != _heroPath) {
      return;  // another form's hero is wanted by now
    }
    if (image.isNull()) {
      qCWarning(lcCodeEntry) << "The hero picture" << path << "could not be read";
      // The path stays noted as current, so later layouts do not try again until the form changes.
      return;
    }
    _heroImage = image;
    ++_generation;
    update();
  });
}

// Measures the texts first, adds up the column's height, then walks down it with y. The gaps in
// each total must match the steps of y below it, or the column would miss its intended place.
CodeEntryScreen::Geometry CodeEntryScreen::_geometry() const {
  Geometry g;
  const auto scale = ui::ResponsiveScale::of(this);
  const double sf = scale.scaleFactor();
  const double w = width();
  const double h = height();
  g.form = scale.formFactor();
  g.sf = sf;
  const double aspect = _heroAspect;
  // Zero without an error, which closes the gap in the column. The error's box then has a negative
  // height and means nothing; it is painted only when there is an error.
  const double errorHeight =
      _error ? D::kErrorGap * sf + ui::TextBlock(*_error, raleway(D::kErrorSize * sf, 600, 0, D::kError), w).height()
             : 0;
  const ui::TextStyle linkStyle = raleway(D::kLinkSize * sf, 600, 1.4, 0xFF6B6B6B);
  // Measured on a fixed sample, so the height is that of one line whatever the translation.
  const double linkHeight = ui::TextBlock(QStringLiteral("Ag"), linkStyle, w).height() + 2 * D::kLinkPadY * sf;
  // The huge width keeps the text from wrapping, so this is its full length on one line.
  const double linkWidth =
      ui::TextBlock(text("v2.code_entry.no_code"), linkStyle, 100000).naturalWidth() + 2 * D::kLinkPadX * sf;

  if (g.form == ui::FormFactor::Desktop) {
    g.hero = QRectF(D::kDesktopHeroAt * sf, QSizeF(D::kDesktopHeroWidth, D::kDesktopHeroHeight) * sf);
    const double colW = D::kDesktopColumnWidth * sf;
    const double colX = (w - colW) / 2;
    g.titleStyle = raleway(D::kDesktopTitleSize * sf, 700, 1.3, 0xFFFFFFFF);
    const QString title = text("v2.code_entry.title");
    const ui::TextBlock titleBlock(title, g.titleStyle, colW, Qt::AlignHCenter);
    g.subtitleStyle = raleway(D::kDesktopSubtitleSize * sf, 600, 1.32, EntryPaint::kSubtitle);
    g.subtitleAlign = Qt::AlignHCenter;
    const ui::TextBlock sub(text("v2.code_entry.subtitle_desktop"), g.subtitleStyle, colW, Qt::AlignHCenter);
    const double fieldW = D::kDesktopFieldWidth * sf;
    const double total = titleBlock.height() + 12 * sf + sub.height() + 28 * sf + D::kDesktopFieldHeight * sf +
                         errorHeight + 16 * sf + D::kDesktopButtonHeight * sf + 20 * sf + linkHeight;
    // The alignment runs from -1 (top) over 0 (centre) to 1 (bottom). With a height of 1000 and a
    // total of 600, 0 gives a top of 200 and -0.5 gives 100.
    double y = (h - total) * (1 + D::kDesktopColumnAlignY) / 2;
    const double titleW = titleBlock.naturalWidth();
    g.title = QRectF(colX + (colW - titleW) / 2, y, titleW, titleBlock.height());
    // The whole title counts as one word here, so it comes in as one piece, unlike the three words
    // of the other forms.
    g.words = {g.title.topLeft()};
    g.wordTexts = {title};
    y += titleBlock.height() + 12 * sf;
    g.subtitle = QRectF(colX, y, colW, sub.height());
    y += sub.height() + 28 * sf;
    g.field = QRectF(colX + (colW - fieldW) / 2, y, fieldW, D::kDesktopFieldHeight * sf);
    y += g.field.height();
    g.error = QRectF(colX, y + D::kErrorGap * sf, colW, errorHeight - D::kErrorGap * sf);
    y += errorHeight + 16 * sf;
    g.button = QRectF(g.field.left(), y, fieldW, D::kDesktopButtonHeight * sf);
    y += g.button.height() + 20 * sf;
    g.link = QRectF(colX + (colW - linkWidth) / 2, y, linkWidth, linkHeight);
    return g;
  }

  const auto insets = ui::WindowMetrics::safeAreaInsets(this);
  if (g.form == ui::FormFactor::Tablet) {
    // Scaled by the window's height and not by the scale factor: at a height of 1194 the constants
    // hold as they are, at 597 they are halved.
    const double heroW = D::kTabletHeroWidth * h / 1194;
    g.hero = QRectF((w - heroW) / 2, D::kTabletHeroTop * h / 1194, heroW, heroW * aspect);
  } else {
    // The picture is wider than the window and sticks out equally on both sides. Were its design
    // width 453, a scale of 1 would give (453 - 393) / 2 = 30 on each side.
    const double overhang = (D::kPhoneHeroWidth - 393) / 2 * sf;
    const double heroW = w + 2 * overhang;
    const double bottom = h - h * D::kPhoneHeroBottom;
    // Hung from its bottom edge, so a taller picture grows upwards.
    g.hero = QRectF(-overhang, bottom - heroW * aspect, heroW, heroW * aspect);
  }
  const double logoH = D::kLogoHeight * sf;
  const double logoW = logoH * ui::AppLogoDesign::kAspect;
  g.logo = QRectF((w - logoW) / 2, insets.top() + D::kLogoTop * sf, logoW, logoH);

  const double colW = D::kColumnWidth * sf;
  const double colX = (w - colW) / 2;
  g.titleStyle = raleway(D::kTitleSize * sf, 700, 1.3, 0xFFFFFFFF);
  g.subtitleStyle = raleway(D::kSubtitleSize * sf, 600, 1.32, EntryPaint::kSubtitle);
  const ui::TextBlock sub(text("v2.code_entry.subtitle"), g.subtitleStyle, colW);
  const double lineH = ui::TextBlock(QStringLiteral("Ag"), g.titleStyle, colW).height();
  const double keyboard = ui::WindowMetrics::keyboardInset(this);
  // An open keyboard lifts the column to just above it: a height of 800, a keyboard of 300 and a
  // scale of 1 give 800 - 300 - 16 = 484.
  const double bottom = keyboard > 0 ? h - keyboard - 16 * sf : h - h * D::kColumnBottom;
  const double total = 2 * lineH + 16 * sf + sub.height() + 32 * sf + D::kFieldHeight * sf + errorHeight + 20 * sf +
                       D::kButtonHeight * sf + 24 * sf + linkHeight;
  // The bottom is fixed and the column grows upwards, so an error pushes the title and field up
  // while the button and link stay put.
  double y = bottom - total;
  g.wordTexts = {text("v2.code_entry.title_word_enter"), text("v2.code_entry.title_word_code"),
                 text("v2.code_entry.title_word_access")};
  const double firstW = ui::TextBlock(g.wordTexts[0], g.titleStyle, 100000).naturalWidth();
  // Two words share the first line and the third starts the second. No gap is added between the
  // first two, so the space has to be part of the measured first word.
  g.words = {QPointF(colX, y), QPointF(colX + firstW, y), QPointF(colX, y + lineH)};
  g.title = QRectF(colX, y, colW, 2 * lineH);
  y += 2 * lineH + 16 * sf;
  g.subtitle = QRectF(colX, y, colW, sub.height());
  y += sub.height() + 32 * sf;
  g.field = QRectF(colX, y, colW, D::kFieldHeight * sf);
  y += g.field.height();
  g.error = QRectF(colX, y + D::kErrorGap * sf, colW, errorHeight - D::kErrorGap * sf);
  y += errorHeight + 20 * sf;
  g.button = QRectF(colX, y, colW, D::kButtonHeight * sf);
  y += g.button.height() + 24 * sf;
  g.link = QRectF(colX + (colW - linkWidth) / 2, y, linkWidth, linkHeight);
  return g;
}

void CodeEntryScreen::_layout() {
  // Has to run first, because the geometry below reads the hero's aspect.
  _ensureHero();
  const Geometry g = _geometry();
  const bool desktop = g.form == ui::FormFactor::Desktop;
  // The controls take design units and the scale separately, while the boxes in the geometry are
  // already in pixels.
  _field->setDesign(desktop ? D::kDesktopFieldWidth : D::kColumnWidth,
                    desktop ? D::kDesktopFieldHeight : D::kFieldHeight, g.sf);
  _field->setHint(text("v2.code_entry.hint"));
  _button->setDesign(desktop ? D::kDesktopFieldWidth : D::kColumnWidth,
                     desktop ? D::kDesktopButtonHeight : D::kButtonHeight, g.sf);
  _link->setDesign(raleway(D::kLinkSize * g.sf, 600, 1.4, 0xFF6B6B6B), D::kLinkPadX * g.sf, D::kLinkPadY * g.sf, true);
  ++_generation;
  _applyEntrance();
}

// Runs at each tick of the entrance and after each layout, so it also serves as the plain placing
// of the controls once the entrance is over.
void CodeEntryScreen::_applyEntrance() {
  const Geometry g = _geometry();
  const double t = _entrance.value();
  auto place = [](QWidget* widget, const QRectF& box, double v) {
    // Starts below the resting place and rises to it. With a rise of 20, a progress of 0.25 leaves
    // the widget 15 pixels low, and 1 puts it in place.
    widget->move(QPointF(box.left(), box.top() + (1 - v) * EntryPaint::kRiseElement).toPoint());
  };
  const double input = value(t, D::kInput);
  place(_field, g.field, input);
  // The field's glass and text box fade in with it; hidden until it starts to show.
  _field->setVisible(input > 0);
  if (input < 1) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_field->graphicsEffect());
    // Made once and then reused by the following ticks; the widget owns it, and taking it off
    // below deletes it.
    if (!effect) {
      effect = new QGraphicsOpacityEffect(_field);
      _field->setGraphicsEffect(effect);
    }
    effect->setOpacity(input);
  } else if (_field->graphicsEffect()) {
    // Settled: no offscreen pass for the field any more.
    _field->setGraphicsEffect(nullptr);
  }
  const double button = value(t, D::kButton);
  place(_button, g.button, button);
  _button->setOpacity(button);
  const double link = value(t, D::kLink);
  place(_link, g.link, link);
  _link->setOpacity(link);
  // The hero, the texts and the button's shadow move by the same clock but belong to the screen's
  // own painting.
  update();
}

void CodeEntryScreen::_paintKeptBackground(QPainter& painter, const QRegion& region, const Geometry& g) const {
  const double hero = value(_entrance.value(), D::kHero);
  // Holds what the picture depends on besides the size. Seventeen digits tell any two doubles
  // apart, so each step of the hero's fade gets its own key; once it has settled, the key stays
  // the same. A newly decoded image brings its own cache key. A new input to the drawing below
  // belongs in here too.
  const QString key = QStringLiteral("%1|%2|%3|%4")
                          .arg(g.sf, 0, 'g', 17)
                          .arg(static_cast<int>(g.form))
                          .arg(_heroImage.cacheKey())
                          .arg(hero, 0, 'g', 17);
  _background.draw(painter, region, size(), key, [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const bool desktop = g.form == ui::FormFactor::Desktop;
    if (desktop) {
      EntryPaint::paintDesktopFrame(p, bounds, g.sf);
    } else {
      const ui::RadialGlow glow = ui::ZelkGradients::glowFor(g.form);
      ui::ZelkGradients::paintBackground(p, bounds, glow, glow.center);
    }
    EntryPaint::paintHero(p, _heroImage, g.hero, hero, (1 - hero) * EntryPaint::kRiseElement, desktop, desktop);
  });
}

// Draws what lies on the background but is not a widget. Each faded part sets the painter's
// opacity and puts it back to 1, or the next part would fade with it.
void CodeEntryScreen::_paintTexts(QPainter& painter, const Geometry& g) const {
  const double t = _entrance.value();
  const bool desktop = g.form == ui::FormFactor::Desktop;
  if (!desktop) {
    ui::AppLogoPainter::paint(painter, g.logo, QColor::fromRgba(D::kLogoTint));
  }
  std::vector<EntryPaint::Word> words;
  for (int k = 0; k < static_cast<int>(g.words.size()); ++k) {
    // Off the desktop each word has its own interval by its index, so the words come in one after
    // another.
    const double v = desktop ? value(t, D::kHeadingDesktop) : value(t, D::word(k));
    words.push_back(
        {g.wordTexts[k], g.words[k], v, (1 - v) * (desktop ? EntryPaint::kRiseElement : EntryPaint::kRiseWord)});
  }
  EntryPaint::paintTitle(painter, words, g.titleStyle, g.title);
  const double sub = value(t, D::kSubtitle);
  if (sub > 0) {
    painter.setOpacity(sub);
    const ui::TextBlock block(desktop ? text("v2.code_entry.subtitle_desktop") : text("v2.code_entry.subtitle"),
                              g.subtitleStyle, g.subtitle.width(), g.subtitleAlign, this);
    block.paint(painter, g.subtitle.topLeft() + QPointF(0, (1 - sub) * EntryPaint::kRiseElement));
    painter.setOpacity(1);
  }
  // Takes no part in the entrance: it is drawn at full opacity as soon as it is set.
  if (_error) {
    const ui::TextBlock block(*_error, raleway(D::kErrorSize * g.sf, 600, 0, D::kError), g.error.width(),
                              Qt::AlignHCenter, this);
    block.paint(painter, g.error.topLeft());
  }
  // The activate button's shadow lies beneath it, on the page.
  const double button = value(t, D::kButton);
  if (button > 0) {
    painter.setOpacity(button);
    // Taken from the widget and not from the geometry, so the shadow rises with the button.
    const QRectF face = QRectF(_button->geometry());
    // The radius is held to half the height: a face 50 high with a radius of 40 gets 25.
    paint::paintOuterShadow(painter, face, std::min(PillButtonDesign::kRadius * g.sf, face.height() / 2),
                            {QColor(0, 0, 0, 77), QPointF(0, 4), 10, 0});
    painter.setOpacity(1);
  }
}

// What the field's glass sees: the background without the texts. It asks with the same key as
// paintEvent(), so both are served by one kept picture.
void CodeEntryScreen::paintBackdrop(QPainter& painter, const QRectF& rect) const {
  _paintKeptBackground(painter, QRegion(rect.toAlignedRect()), _geometry());
}

void CodeEntryScreen::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Worked out once per paint, so the background and the texts agree on it.
  const Geometry g = _geometry();
  _paintKeptBackground(painter, event->region(), g);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  _paintTexts(painter, g);
}

}  // namespace zelk::screens
