#include "device/widget_surface.h"

#include "device/display_colours.h"
#include "device/form_widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>

#include <utility>

namespace qlx8::device {

namespace {

QColor toQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}
Rgb toRgb(const QColor& c) {
    return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
            static_cast<std::uint8_t>(c.blue())};
}

// A disabled control shows a value that is not current, in faded colours.
QColor fadedColor(Rgb c) {
    return toQColor(fadedColour(c));
}

// Sets a colour role for an enabled control, and its faded look for a disabled one.
void setRole(QPalette& palette, QPalette::ColorRole role, Rgb color) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, role, toQColor(color));
    palette.setColor(QPalette::Disabled, role, fadedColor(color));
}

bool hasRole(const QPalette& palette, QPalette::ColorRole role, Rgb color) {
    return palette.color(QPalette::Active, role) == toQColor(color) &&
           palette.color(QPalette::Disabled, role) == fadedColor(color);
}

QList<QRadioButton*> radios(QWidget* group) {
    return group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

WidgetSurface::WidgetSurface(QWidget* root) : root_(root) {
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (!child->objectName().isEmpty())
            widgets_.insert(child->objectName().toLower(), child);
    }
}

QWidget* WidgetSurface::find(std::string_view name) const {
    if (const auto known = bySpelling_.find(name); known != bySpelling_.end())
        return known->second;
    QWidget* w = widgets_.value(QString::fromStdString(controlKey(name)));
    if (w != nullptr)
        bySpelling_.emplace(name, w);
    return w;
}

QWidget* WidgetSurface::widget(std::string_view name) const {
    QWidget* w = find(name);
    if (w == nullptr)
        throw UnknownControl(name);
    return w;
}

bool WidgetSurface::has(std::string_view name) const {
    return find(name) != nullptr;
}

std::string WidgetSurface::text(std::string_view name) const {
    QWidget* w = current(name);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText().toStdString();
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        return std::to_string(spin->value());
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title().toStdString();
    if (auto* panelButton = qobject_cast<PanelButton*>(w))
        return panelButton->caption().toStdString();
    if (auto* panel = qobject_cast<CaptionPanel*>(w))
        return panel->caption().toStdString();
    return {};
}

bool WidgetSurface::beingEdited(std::string_view name) const {
    // QLineEdit::setText clears the modified flag; typing sets it.
    const auto* edit = qobject_cast<QLineEdit*>(current(name));
    return edit != nullptr && edit->hasFocus() && edit->isModified();
}

// Every setter leaves a widget alone when it already shows what it is given: an answer rewrites
// every field, and an unchanged text or colour would otherwise be shaped and painted again.
void WidgetSurface::setText(std::string_view name, const std::string& text) {
    setText(handle(name), text);
}

void WidgetSurface::setText(ControlHandle control, const std::string& text) {
    QWidget* w = widgetOf(control);
    const QString value = QString::fromStdString(text);
    const auto change = [value](const QString& shown, auto set) {
        if (shown != value)
            set(value);
    };
    // Lists and number boxes tell handlers of a change: they are set at once. Edit boxes are
    // held like captions: the one handler that listens to an edit box's text (the password)
    // still runs within the same notification, and laying out an edit box's text is the
    // dearest part of an answer (the diagnostic line alone changes with every request).
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // A hidden edit box (the diagnostic line, rewritten for every request) is given its
        // text only when it is shown or read, so its text is not laid out again and again for
        // nobody to see.
        if (edit->isHidden()) {
            unshownTexts_.insert(edit, value);
            return;
        }
        applyOrHold(w, [edit, value] { showEditText(edit, value); });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        applyHeld(w);
        change(combo->currentText(), [&](const QString& v) { combo->setCurrentText(v); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        applyHeld(w);
        spin->setValue(value.toInt());
    } else {
        applyOrHold(w, [w, change] {
            if (auto* label = qobject_cast<QLabel*>(w))
                change(label->text(), [&](const QString& v) { label->setText(v); });
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                change(button->text(), [&](const QString& v) { button->setText(v); });
            else if (auto* box = qobject_cast<QGroupBox*>(w))
                change(box->title(), [&](const QString& v) { box->setTitle(v); });
            else if (auto* panelButton = qobject_cast<PanelButton*>(w))
                change(panelButton->caption(), [&](const QString& v) { panelButton->setCaption(v); });
            else if (auto* panel = qobject_cast<CaptionPanel*>(w))
                change(panel->caption(), [&](const QString& v) { panel->setCaption(v); });
        });
    }
}

bool WidgetSurface::visible(std::string_view name) const {
    return !current(name)->isHidden();
}
void WidgetSurface::setVisible(std::string_view name, bool visible) {
    setVisible(handle(name), visible);
}
void WidgetSurface::setVisible(ControlHandle control, bool visible) {
    QWidget* w = widgetOf(control);
    applyHeld(w);
    if (w->isHidden() == visible)
        w->setVisible(visible);
}
bool WidgetSurface::shown(std::string_view name) const {
    return current(name)->isVisibleTo(root_);
}
// Whether a control is enabled is never held, so it is read and set without applying what
// is held for the control: marking a value current does not paint it ahead of the answer.
bool WidgetSurface::enabled(std::string_view name) const {
    return widget(name)->isEnabled();
}
void WidgetSurface::setEnabled(std::string_view name, bool enabled) {
    setEnabled(handle(name), enabled);
}
void WidgetSurface::setEnabled(ControlHandle control, bool enabled) {
    QWidget* w = widgetOf(control);
    // The widget's own setting, whatever its parents' is.
    if (w->testAttribute(Qt::WA_ForceDisabled) == enabled)
        w->setEnabled(enabled);
}

Rgb WidgetSurface::color(std::string_view name) const {
    QWidget* w = current(name);
    if (auto* lamp = qobject_cast<LampShape*>(w))
        return toRgb(lamp->brush());
    return toRgb(w->palette().color(QPalette::Active, QPalette::Window));
}

void WidgetSurface::setColor(std::string_view name, Rgb color) {
    QWidget* w = widget(name);
    applyOrHold(w, [w, color] { showColor(w, color); });
}

void WidgetSurface::showColor(QWidget* w, Rgb color) {
    if (auto* lamp = qobject_cast<LampShape*>(w)) {
        if (lamp->brush() != toQColor(color))
            lamp->setBrush(toQColor(color));
        return;
    }
    QPalette palette = w->palette();
    if (w->autoFillBackground() && hasRole(palette, QPalette::Window, color) &&
        hasRole(palette, QPalette::Button, color) && hasRole(palette, QPalette::Base, color))
        return;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        setRole(palette, role, color);
    w->setAutoFillBackground(true);
    w->setPalette(palette);
}

Rgb WidgetSurface::fontColor(std::string_view name) const {
    return toRgb(current(name)->palette().color(QPalette::Active, QPalette::WindowText));
}

void WidgetSurface::setFontColor(std::string_view name, Rgb color) {
    QWidget* w = widget(name);
    applyOrHold(w, [w, color] { showFontColor(w, color); });
}

void WidgetSurface::showEditText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
    edit->setModified(false); // the box shows the program's text, not a typed one
}

void WidgetSurface::showFontColor(QWidget* w, Rgb color) {
    QPalette palette = w->palette();
    if (hasRole(palette, QPalette::WindowText, color) && hasRole(palette, QPalette::ButtonText, color) &&
        hasRole(palette, QPalette::Text, color))
        return;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        setRole(palette, role, color);
    w->setPalette(palette);
}

Bevel WidgetSurface::bevel(std::string_view name) const {
    auto* frame = qobject_cast<QFrame*>(current(name));
    return frame != nullptr && frame->frameShadow() == QFrame::Sunken ? Bevel::Lowered : Bevel::Raised;
}

void WidgetSurface::setBevel(std::string_view name, Bevel bevel) {
    if (auto* frame = qobject_cast<QFrame*>(widget(name)))
        applyOrHold(frame, [frame, bevel] {
            frame->setFrameShadow(bevel == Bevel::Lowered ? QFrame::Sunken : QFrame::Raised);
        });
}

int WidgetSurface::itemIndex(std::string_view name) const {
    QWidget* w = current(name);
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentIndex();
    const QList<QRadioButton*> buttons = radios(w);
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked())
            return i;
    }
    return -1;
}

void WidgetSurface::setItemIndex(std::string_view name, int index) {
    QWidget* w = current(name);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->setCurrentIndex(index);
        return;
    }
    const QList<QRadioButton*> buttons = radios(w);
    for (int i = 0; i < buttons.size(); ++i) {
        // An index outside the items leaves the group with no selection.
        buttons[i]->setAutoExclusive(false);
        buttons[i]->setChecked(i == index);
        buttons[i]->setAutoExclusive(true);
    }
}

bool WidgetSurface::checked(std::string_view name) const {
    auto* button = qobject_cast<QAbstractButton*>(current(name));
    return button != nullptr && button->isChecked();
}

void WidgetSurface::setChecked(std::string_view name, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(current(name)))
        button->setChecked(checked);
}

int WidgetSurface::position(std::string_view name) const {
    QWidget* w = current(name);
    if (auto* bar = qobject_cast<QProgressBar*>(w))
        return bar->value();
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        return spin->value();
    return 0;
}

void WidgetSurface::setPosition(std::string_view name, int position) {
    setPosition(handle(name), position);
}

void WidgetSurface::setPosition(ControlHandle control, int position) {
    QWidget* w = widgetOf(control);
    if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        applyOrHold(bar, [bar, position] { bar->setValue(position); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        applyHeld(w);
        spin->setValue(position);
    }
}

bool WidgetSurface::readOnly(std::string_view name) const {
    auto* edit = qobject_cast<QLineEdit*>(current(name));
    return edit != nullptr && edit->isReadOnly();
}

void WidgetSurface::setReadOnly(std::string_view name, bool readOnly) {
    if (auto* edit = qobject_cast<QLineEdit*>(current(name)))
        edit->setReadOnly(readOnly);
}

void WidgetSurface::releaseUpdates() {
    if (holds_ > 0 && --holds_ == 0)
        applyHeld();
}

void WidgetSurface::applyOrHold(const QWidget* w, std::function<void()> update) {
    if (holds_ == 0)
        update();
    else
        held_.push_back({w, std::move(update)});
}

void WidgetSurface::applyHeld() const {
    if (held_.empty())
        return;
    const std::vector<HeldUpdate> updates = std::exchange(held_, {});
    for (const HeldUpdate& update : updates)
        update.apply();
}

// Only the control's own updates: its caption, colours and bar are its own, so reading one
// control, or changing one at once, does not flush the rest of an answer ahead of the request.
// A hidden edit box's latest text comes last, as it was given after any held one.
void WidgetSurface::applyHeld(const QWidget* w) const {
    std::vector<std::function<void()>> updates;
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->widget == w) {
            updates.push_back(std::move(it->apply));
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::function<void()>& update : updates)
        update();
    if (unshownTexts_.contains(w))
        showEditText(qobject_cast<QLineEdit*>(const_cast<QWidget*>(w)), unshownTexts_.take(w));
}

QWidget* WidgetSurface::current(std::string_view name) const {
    QWidget* w = widget(name);
    applyHeld(w);
    return w;
}

} // namespace qlx8::device
