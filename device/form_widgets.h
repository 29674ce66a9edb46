#pragma once

#include "device/form_description.h"

#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTextLayout>
#include <QWheelEvent>
#include <QWidget>

#include <optional>

class QPainter;

namespace qlx8::device {

// One line of text laid out in the largest font that fits a width, kept between paints: a panel
// repainted with the same caption, font and width draws it without shaping it again.
class FittedLine {
public:
    // Draws `text` centred in `rect`, in the painter's font shrunk until it fits `width`.
    void drawCentred(QPainter& painter, const QString& text, const QRect& rect, int width);

private:
    std::optional<QTextLayout> layout_;
    QString text_;
    QFont font_;
    int width_ = 0;
    int dpiX_ = 0;
    int dpiY_ = 0;
};

// A panel that acts as a button of a group: the bevel shows the selection. Tab reaches it
// (a click leaves the focus where it was); Space or Enter presses it once per key press, as a
// click does, a held key included.
class PanelButton : public QFrame {
    Q_OBJECT
public:
    explicit PanelButton(QWidget* parent);
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString caption_;
    FittedLine drawn_;
};

// A push button that Enter presses as well as Space, once per key press, a held key included.
class EnterButton : public QPushButton {
    Q_OBJECT
public:
    EnterButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// An edit box that takes at most `limit` typed characters. Unlike
// QLineEdit's own maximum it never cuts text the program shows in it.
// Esc over typed text puts back the text the box showed before the typing; with nothing typed
// Esc goes on to the window.
class LimitedEdit : public QLineEdit {
    Q_OBJECT
public:
    LimitedEdit(const QString& text, int limit, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int limit_;
    QString shownText_; // the text before the user began typing
};

// A combo box or spin box that the mouse wheel changes only while it has the
// focus, given by a click or Tab: a wheel turned over it on the way elsewhere
// must not change a setting and send it to the controller. Without the focus
// the wheel goes on to the parent.
template <typename Box>
class FocusWheelBox : public Box {
public:
    explicit FocusWheelBox(QWidget* parent) : Box(parent) { this->setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (!this->hasFocus()) {
            event->ignore();
            return;
        }
        Box::wheelEvent(event);
    }
};

// A round lamp filled with one colour.
class LampShape : public QWidget {
    Q_OBJECT
public:
    explicit LampShape(QWidget* parent);
    QColor brush() const { return brush_; }
    void setBrush(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_{128, 128, 128};
};

// A group box that, once it is painted again with the same look, keeps a picture of its frame
// and title and copies that. The lamps, bars and captions inside a box are not opaque, so each
// of their repaints (a lamp blinks twice a second) paints the box beneath them, and the style
// draws a box's frame from an image it looks up anew every time. A box painted only once keeps
// no picture.
class CachedGroupBox : public QGroupBox {
    Q_OBJECT
public:
    CachedGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style draws a group box from.
    struct Look {
        QSize size;
        qreal pixelRatio = 0;
        int state = 0;
        QString title;
        int alignment = 0;
        QRgb textColor = 0;
        int features = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        int subControls = 0;
        int activeSubControls = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        qint64 palette = 0;
        QString font;
        const QStyle* style = nullptr;
        bool operator==(const Look&) const = default;
    };
    Look lookOf(const QStyleOptionGroupBox& option) const;

    Look drawnLook_;  // the look of the last paint
    QPixmap picture_; // that look, once painted twice
};

// A panel with an optional caption centred in it, clickable by double click.
// A caption wider than the panel is drawn in a smaller font.
class CaptionPanel : public QFrame {
    Q_OBJECT
public:
    explicit CaptionPanel(QWidget* parent);
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    // The font the caption is drawn in.
    QFont captionFont() const;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString caption_;
    FittedLine drawn_;
};

// A one-line text that, when longer than the room it is given, is drawn in a smaller font
// rather than cut (down to the smallest caption size, beyond which an ellipsis replaces its
// middle). Its size does not depend on its text: a long text never widens the window, and a
// new text (the status bar's counters change twice a second) is repainted without laying
// out the bar it sits in again. Its tool tip is the whole text.
class FittingLabel : public QWidget {
    Q_OBJECT
public:
    explicit FittingLabel(QWidget* parent) : QWidget(parent) {}
    QString text() const { return text_; }
    void setText(const QString& text);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The font the text is drawn in.
    QFont textFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

// Builds the widgets of a form as children of `root`, scaled by `scale`.
// Each widget's objectName is its control name.
void buildFormWidgets(const FormDescription& form, QWidget* root, double scale);

} // namespace qlx8::device
