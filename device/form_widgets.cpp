/*
 * Turns form descriptions into Qt widgets and implements the custom widgets they use.
 * buildFormWidgets walks the controls in order, lets makeWidget pick a widget class for each kind,
 * parents each widget by its parent's key and scales its designed geometry. Captions that may not
 * fit (panels, panel buttons, labels, column headings) go through layOutFitting, which shrinks the
 * font one pixel at a time down to a floor proportional to the font's own size. FittedLine keeps
 * that layout between paints. The remaining classes override key, mouse and paint handling for
 * buttons, edits, lamps and group boxes.
 */
#include "device/form_widgets.h"

#include "device/control_surface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStyleOptionFocusRect>
#include <QTableWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qlx8::device {

namespace {

// Text size of the forms at their design size of 1024 x 768, and the smallest
// size a caption shrinks to there; both scale with the form.
constexpr int kFontPixels = 11;
constexpr int kSmallestCaptionPixels = 7;

// The smallest size a caption in `font` shrinks to; a font sized in points is not shrunk.
int smallestPixels(const QFont& font) {
    // A font set in points reports a pixel size of -1, and returning that makes the loop's floor
    // test true at once, so such a font is laid out once and kept.
    if (font.pixelSize() <= 0)
        return font.pixelSize();
    // The floor is 7/11 of the size: an 11-pixel font stops at 7, a 22-pixel font at 14, and a
    // 3-pixel font at round(1.91) = 2.
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(font.pixelSize()) *
                                                    kSmallestCaptionPixels / kFontPixels)));
}

// Lays `layout`'s text out on one line in the largest font, down to the smallest caption size
// for the font's own size, whose text fits `width`, and returns that font.
QFont layOutFitting(QTextLayout& layout, QFont font, int width) {
    const int smallest = smallestPixels(font);
    // Each pass lays the whole text out as one line with no width set and measures its advance. It
    // stops at the first size that fits or at the floor, so the returned font can still be too
    // wide. If the advance scaled with size, a caption 88 wide at 11 pixels against width 70 would
    // be tried at 10 (80) and 9 (72), then fit at 8 (64).
    for (;;) {
        layout.setFont(font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        if (font.pixelSize() <= smallest || qRound(line.horizontalAdvance()) <= width)
            return font;
        font.setPixelSize(font.pixelSize() - 1);
    }
}

// Uses a throwaway layout for callers that only want the font: captionFont, textFont and
// fitCaption.
QFont fittingFont(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text);
    return layOutFitting(layout, font, width);
}

// Draws the first line of `layout` centred in `rect`.
void drawLineCentred(QPainter& painter, const QTextLayout& layout, const QRect& rect) {
    const QTextLine line = layout.lineAt(0);
    // The line is centred by its measured advance and height. A line wider than the rect gets an
    // origin left of it, so the clip cuts both ends evenly.
    const QPointF origin(rect.x() + (rect.width() - line.horizontalAdvance()) / 2,
                         rect.y() + (rect.height() - (line.ascent() + line.descent())) / 2);
    // Saving and restoring keeps the clip from staying on the painter for whatever the caller
    // draws afterwards, such as PanelButton's focus rectangle.
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    layout.draw(&painter, origin);
    painter.restore();
}

} // namespace

void FittedLine::drawCentred(QPainter& painter, const QString& text, const QRect& rect, int width) {
    const QPaintDevice* device = painter.device();
    const int dpiX = device != nullptr ? device->logicalDpiX() : 0;
    const int dpiY = device != nullptr ? device->logicalDpiY() : 0;
    // The layout is rebuilt when the text, font, fit width or the device's logical DPI changes,
    // since each of these alters the shaping; otherwise the line laid out last time is drawn
    // again. A painter without a device counts as DPI 0.
    if (!layout_ || text != text_ || painter.font() != font_ || width != width_ || dpiX != dpiX_ ||
        dpiY != dpiY_) {
        layout_.emplace(text, painter.font(), painter.device());
        // The returned font is not needed: layOutFitting leaves layout_ laid out in the fitting
        // font, and that layout is what gets drawn.
        layOutFitting(*layout_, painter.font(), width);
        text_ = text;
        font_ = painter.font();
        width_ = width;
        dpiX_ = dpiX;
        dpiY_ = dpiY;
    }
    drawLineCentred(painter, *layout_, rect);
}

// TabFocus means a click never takes the focus; only Tab gives it.
PanelButton::PanelButton(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void PanelButton::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void PanelButton::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    // Narrow buttons shrink their caption rather than clip it.
    painter.setPen(palette().color(QPalette::WindowText));
    // The caption is fitted one pixel inside each side (width minus 2) but centred in the full
    // contents rect.
    drawn_.drawCentred(painter, caption_, contentsRect(), contentsRect().width() - 2);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = contentsRect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

// Emits only when the release falls inside the button, so moving off before releasing cancels the
// press; the base handler still runs.
void PanelButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

namespace {

// OR-ing in KeypadModifier lets Return or keypad Enter through with no modifier or with only the
// keypad flag. Keypad Enter gives Keypad | Keypad == Keypad and passes; Ctrl+Return gives Ctrl |
// Keypad and fails.
bool isEnter(const QKeyEvent& event) {
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
           (event.modifiers() | Qt::KeypadModifier) == Qt::KeypadModifier;
}

} // namespace

void PanelButton::keyPressEvent(QKeyEvent* event) {
    const bool space = event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
    if (!space && !isEnter(*event)) {
        QFrame::keyPressEvent(event);
        return;
    }
    // Auto-repeated presses are dropped rather than passed on, so a held key clicks only once.
    if (!event->isAutoRepeat())
        emit clicked();
}

// Only Enter is handled here; Space and every other key go to QPushButton's own handling.
void EnterButton::keyPressEvent(QKeyEvent* event) {
    if (!isEnter(*event)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat())
        click();
}

// shownText_ starts at the initial text. The textChanged hook keeps it following text the program
// sets, because only typing leaves the modified flag set.
LimitedEdit::LimitedEdit(const QString& text, int limit, QWidget* parent)
    : QLineEdit(text, parent), limit_(limit), shownText_(text) {
    // QLineEdit::setText clears the modified flag; typing sets it.
    connect(this, &QLineEdit::textChanged, this, [this] {
        // Changes made after typing has begun are skipped, so shownText_ keeps the text from
        // before the typing.
        if (!isModified())
            shownText_ = this->text();
    });
}

void LimitedEdit::keyPressEvent(QKeyEvent* event) {
    if (!isModified())
        shownText_ = text(); // also when the program showed the text that was typed
    // Esc with nothing typed is ignored so that it travels on to the window, where closeOnEscape
    // may close it. With typed text it restores shownText_; setText clears the modified flag, so a
    // second Esc goes on to the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (!isModified()) {
            event->ignore();
            return;
        }
        setText(shownText_);
        return;
    }
    const bool typesCharacter = !event->text().isEmpty() && event->text().at(0).isPrint();
    // Only printable characters are blocked, and only while the box is full and nothing is
    // selected, because typing over a selection replaces it. Editing and navigation keys still
    // work. With limit 4 and "ABCD", typing E is dropped, but selecting D and typing E gives
    // "ABCE".
    if (typesCharacter && limit_ > 0 && !hasSelectedText() && text().size() >= limit_)
        return;
    QLineEdit::keyPressEvent(event);
}

LampShape::LampShape(QWidget* parent) : QWidget(parent) {}

void LampShape::setBrush(const QColor& color) {
    // Setting the colour the lamp already has queues no repaint.
    if (color == brush_)
        return;
    brush_ = color;
    update();
}

void LampShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush_);
    // The diameter is the shorter side minus 2, so the 1-pixel black outline stays inside the
    // widget. In a 20 x 14 widget the circle is 12 across at (4, 1).
    const int side = std::min(width(), height()) - 2;
    painter.drawEllipse(QRect((width() - side) / 2, (height() - side) / 2, side, side));
}

// Collects every option field the style reads, plus the pixel ratio, the palette's cache key, the
// font key and the style pointer. A change to any of these makes the next paint draw directly
// again.
CachedGroupBox::Look CachedGroupBox::lookOf(const QStyleOptionGroupBox& option) const {
    return {option.rect.size(),
            devicePixelRatioF(),
            static_cast<int>(option.state.toInt()),
            option.text,
            static_cast<int>(option.textAlignment.toInt()),
            option.textColor.rgba(),
            static_cast<int>(option.features.toInt()),
            option.lineWidth,
            option.midLineWidth,
            static_cast<int>(option.subControls.toInt()),
            static_cast<int>(option.activeSubControls.toInt()),
            option.direction,
            option.palette.cacheKey(),
            font().key(),
            style()};
}

void CachedGroupBox::paintEvent(QPaintEvent* event) {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const Look look = lookOf(option);
    // The first paint with a new look draws straight onto the box and only records the look. The
    // picture is made on the second paint with the same look, so a box whose look keeps changing
    // never builds a pixmap.
    if (!(look == drawnLook_)) {
        drawnLook_ = look;
        picture_ = QPixmap();
        QGroupBox::paintEvent(event);
        return;
    }
    if (picture_.isNull()) {
        // The pixmap is sized in device pixels and tagged with the ratio so it maps one to one
        // onto the screen. It is filled transparent so the parent shows through wherever the style
        // draws nothing.
        picture_ = QPixmap(size() * look.pixelRatio);
        picture_.setDevicePixelRatio(look.pixelRatio);
        picture_.fill(Qt::transparent);
        QPainter painter(&picture_);
        // As a painter on the box itself starts out.
        painter.setPen(QPen(palette().brush(foregroundRole()), 1));
        painter.setBackground(palette().brush(backgroundRole()));
        painter.setFont(font());
        style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
    }
    // The whole picture is drawn whatever the event's region is; the widget painter's clip limits
    // it to the area being updated.
    QPainter(this).drawPixmap(0, 0, picture_);
}

CaptionPanel::CaptionPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
}

void CaptionPanel::setCaption(const QString& caption) {
    // A present value's caption is set at every answer, mostly to the text it already shows.
    if (caption == caption_)
        return;
    caption_ = caption;
    update();
}

// Uses the same width as paintEvent (contents rect less 2), so it reports the size the caption is
// actually drawn in.
QFont CaptionPanel::captionFont() const {
    // Long captions, such as the error texts of the present-value boxes, shrink rather than clip.
    return fittingFont(font(), caption_, contentsRect().width() - 2);
}

void CaptionPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // A panel with no caption paints only its frame.
    if (caption_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    drawn_.drawCentred(painter, caption_, contentsRect(), contentsRect().width() - 2);
}

void CaptionPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The signal is emitted before the base handler runs.
    emit doubleClicked();
    QFrame::mouseDoubleClickEvent(event);
}

void FittingLabel::setText(const QString& text) {
    // The same text changes neither the tool tip nor the picture.
    if (text == text_)
        return;
    text_ = text;
    // The whole text, for when it is drawn small or cut.
    setToolTip(text);
    update();
}

void FittingLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QSize FittingLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

QSize FittingLabel::sizeHint() const {
    return minimumSizeHint();
}

// Unlike the panels, a label fits its text to the full contents width, with no 2-pixel margin.
QFont FittingLabel::textFont() const {
    return fittingFont(font(), text(), contentsRect().width());
}

void FittingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont shown = textFont();
    painter.setFont(shown);
    painter.setPen(palette().color(QPalette::WindowText));
    // Beyond the smallest size the middle gives way, marked by an ellipsis: the
    // start says what the line is about and the end how it ended.
    const QString line = QFontMetrics(shown).elidedText(text(), Qt::ElideMiddle, contentsRect().width());
    painter.drawText(contentsRect(), static_cast<int>(alignment_ | Qt::AlignVCenter), line);
}

namespace {

QStringList toQStringList(const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& item : items)
        list << QString::fromStdString(item);
    return list;
}

QWidget* makeRadioGroup(const ControlSpec& spec, QWidget* parent) {
    auto* box = new CachedGroupBox(QString::fromStdString(spec.caption), parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    const int columns = std::max(1, spec.columns);
    // Items fill columns top to bottom. rows is the item count divided by the column count,
    // rounded up, and item i goes to row i % rows, column i / rows. Five items in two columns give
    // 3 rows: items 0 to 2 in column 0 and items 3 and 4 in column 1. With no items, rows is 0,
    // but the loop never divides by it.
    const int rows = (static_cast<int>(spec.items.size()) + columns - 1) / columns;
    for (int i = 0; i < static_cast<int>(spec.items.size()); ++i) {
        auto* radio = new QRadioButton(QString::fromStdString(spec.items[i]), box);
        radio->setObjectName(QString::fromStdString(spec.name) + "_" + QString::number(i));
        // Only the item at itemIndex is checked, and none when itemIndex is -1. Each radio button
        // is named after its group with its index appended.
        radio->setChecked(i == spec.itemIndex);
        grid->addWidget(radio, i % rows, i / rows);
    }
    return box;
}

QWidget* makeLabel(const ControlSpec& spec, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(spec.caption), parent);
    if (spec.wordWrap) {
        label->setWordWrap(true);
        // Wrapped text is aligned top-left so its lines start at the label's top.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return label;
}

QWidget* makeEdit(const ControlSpec& spec, QWidget* parent) {
    auto* edit = new LimitedEdit(QString::fromStdString(spec.caption), spec.maxLength, parent);
    edit->setReadOnly(spec.readOnly);
    if (spec.password) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet("lineedit-password-character: 35"); // '#'
    }
    return edit;
}

QWidget* makeButton(const ControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromStdString(spec.caption);
    auto* button = new EnterButton(caption, parent);
    if (!spec.shortcut.empty()) {
        // A shortcut of its own: the button's would go with each new caption. Held keys press once.
        const QKeySequence keys(QString::fromStdString(spec.shortcut));
        // The shortcut is a child of the button, so it is deleted with it. Its default context
        // fires it while the button's window is active.
        auto* shortcut = new QShortcut(keys, button);
        shortcut->setAutoRepeat(false);
        QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
        const QString does = spec.toolTip.empty() ? caption : QString::fromStdString(spec.toolTip);
        // The tool tip reads, for example, "Start (Ctrl+K)", with the keys spelled in the
        // platform's own way.
        button->setToolTip(QString("%1 (%2)").arg(does, keys.toString(QKeySequence::NativeText)));
    }
    return button;
}

// A gauge taller than wide stands upright; a progress bar always lies.
QWidget* makeBar(const ControlSpec& spec, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(spec.minimum, spec.maximum);
    // The bar starts empty at its minimum and shows no percentage text.
    bar->setValue(spec.minimum);
    bar->setTextVisible(false);
    if (spec.kind == ControlKind::Gauge && spec.geometry.height > spec.geometry.width)
        bar->setOrientation(Qt::Vertical);
    return bar;
}

QWidget* makeGrid(QWidget* parent) {
    auto* grid = new QTableWidget(parent);
    // Tab leaves the grid for the next control; the arrow keys move between its cells.
    grid->setTabKeyNavigation(false);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    return grid;
}

QWidget* makeWidget(const ControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromStdString(spec.caption);
    switch (spec.kind) {
    case ControlKind::GroupBox:
        return new CachedGroupBox(caption, parent);
    case ControlKind::Panel: {
        auto* panel = new CaptionPanel(parent);
        panel->setCaption(caption);
        return panel;
    }
    case ControlKind::PanelButton: {
        auto* button = new PanelButton(parent);
        button->setCaption(caption);
        return button;
    }
    case ControlKind::Label:
        return makeLabel(spec, parent);
    case ControlKind::Edit:
        return makeEdit(spec, parent);
    case ControlKind::Combo: {
        auto* combo = new FocusWheelBox<QComboBox>(parent);
        combo->addItems(toQStringList(spec.items));
        // An itemIndex of -1 leaves no item selected.
        combo->setCurrentIndex(spec.itemIndex);
        return combo;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(caption, parent);
        box->setChecked(spec.checked);
        return box;
    }
    case ControlKind::RadioGroup:
        return makeRadioGroup(spec, parent);
    case ControlKind::SpinEdit: {
        auto* spin = new FocusWheelBox<QSpinBox>(parent);
        spin->setRange(spec.minimum, spec.maximum);
        return spin;
    }
    case ControlKind::Button:
        return makeButton(spec, parent);
    case ControlKind::Gauge:
    case ControlKind::ProgressBar:
        return makeBar(spec, parent);
    case ControlKind::Shape:
        return new LampShape(parent);
    case ControlKind::Grid:
        return makeGrid(parent);
    case ControlKind::Image:
        return new QLabel(parent);
    }
    // Each of the fifteen ControlKind values has a case above, so this line is reached only for a
    // value outside the enum.
    return new QWidget(parent);
}

// Column headings narrower than their caption shrink it rather than clip it, leaving the room of
// a space before the next heading so that two never run together.
void fitCaption(QLabel& label) {
    // Subtracting one space's advance reserves that gap. This reads the label's width, so it must
    // run after setGeometry.
    const int gap = label.fontMetrics().horizontalAdvance(QLatin1Char(' '));
    label.setFont(fittingFont(label.font(), label.text(), label.width() - gap));
}

QRect scaled(const Rect& r, double scale) {
    // Each value is rounded on its own, half away from zero, so neighbouring controls can end up a
    // pixel apart. At scale 1.25, a left of 10 becomes 13 (from 12.5) and a width of 30 becomes 38
    // (from 37.5).
    auto s = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    return {s(r.left), s(r.top), s(r.width), s(r.height)};
}

} // namespace

void buildFormWidgets(const FormDescription& form, QWidget* root, double scale) {
    QMap<QString, QWidget*> byKey;
    QFont font = root->font();
    // The root font is set in pixels so that children inherit it and the fitting code can shrink
    // it. At scale 0.5 it is max(7, round(5.5) = 6) = 7; at scale 1.5 it is 17 (from 16.5).
    font.setPixelSize(std::max(kSmallestCaptionPixels, static_cast<int>(std::lround(kFontPixels * scale))));
    root->setFont(font);
    // Controls are built in list order, so a parent must appear before its children; a parent that
    // is absent or not yet built throws UnknownControl. If two names give the same key, the later
    // widget replaces the earlier one in the map.
    for (const ControlSpec& spec : form.controls) {
        QWidget* parent =
            spec.parent.empty() ? root : byKey.value(QString::fromStdString(controlKey(spec.parent)));
        if (parent == nullptr)
            throw UnknownControl(spec.parent);
        QWidget* widget = makeWidget(spec, parent);
        widget->setObjectName(QString::fromStdString(spec.name));
        // The tag is kept as a dynamic property named "tag" on the widget.
        widget->setProperty("tag", spec.tag);
        widget->setGeometry(scaled(spec.geometry, scale));
        if (auto* label = qobject_cast<QLabel*>(widget))
            fitCaption(*label);
        // Visibility is set last, after the geometry and caption fitting are done.
        widget->setVisible(spec.visible);
        byKey.insert(QString::fromStdString(controlKey(spec.name)), widget);
    }
}

} // namespace qlx8::device
