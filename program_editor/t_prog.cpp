/*
 * The Qt window for the program editor builds its widgets from the form description, sizes and
 * fills the grid, and fills ProgDialogs with Qt file dialogs and message boxes. attach creates the
 * ProgEditor with hooks that write grid cells and the curve labels and move focus. The hooks call
 * through dialogs_ at the moment they are used, so a dialog replaced in dialogs_ later still
 * reaches the editor. Widget signals are connected to the editor only in attach, each one routed
 * by its handler name and tag, so until then the controls do nothing.
 */
#include "program_editor/t_prog.h"

#include "files/save_dialog.h"
#include "program_editor/curve_painter.h"
#include "program_editor/prog_form.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace qlx8::program_editor {

namespace {

constexpr const char* kFileFilter = "Text files (*.txt *.TXT)";
constexpr int kFontPixels = 10;
constexpr int kHeadingFontPixels = 9;

} // namespace

// Rounds to the nearest pixel, with halves going away from zero: at scale 1.5, 10 becomes 15 and 9
// becomes 14.
int TProg::scaled(int pixels) const {
    return static_cast<int>(std::lround(pixels * scale()));
}

TProg::TProg(QWidget* parent) : FormWindow(progForm(), 1.0, parent, Qt::Window) {
    setObjectName("Prog");
    setWindowTitle(kProgCaption);
    // The grid's nine columns and the narrow edit page need a smaller type than the main window.
    QFont small = font();
    small.setPixelSize(scaled(kFontPixels));
    setFont(small);
    // On a screen with less room than the window's design the curve shrinks with it.
    for (const char* name : {"ProgCurve", "ProgCurveAxes"})
        control<QLabel>(name)->setScaledContents(true);
    setStyleSheet("QComboBox { padding-left: 2px; }");
    grid_ = control<QTableWidget>("ProgTable");
    setUpGrid();
    dialogs_.chooseSaveFile = [this] { return chooseFile(true); };
    dialogs_.chooseOpenFile = [this] { return chooseFile(false); };
    // Anything but Ok, Cancel included, answers false.
    dialogs_.confirm = [this](const std::string& text) {
        return QMessageBox::question(this, "Confirm", QString::fromStdString(text),
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    // The box opens once the current handler has finished: a transfer's message comes from
    // inside a port notification.
    dialogs_.message = [this](const std::string& text) {
        // message returns at once, before the user has seen the box.
        QMetaObject::invokeMethod(
            this,
            [this, text = QString::fromStdString(text)] { QMessageBox::information(this, "Message", text); },
            Qt::QueuedConnection);
    };
}

void TProg::setUpGrid() {
    grid_->setColumnCount(kGridColumns);
    grid_->setRowCount(kGridRows);
    grid_->horizontalHeader()->setDefaultSectionSize(scaled(kGridColumnWidth));
    grid_->verticalHeader()->setDefaultSectionSize(scaled(kGridRowHeight));
    // A minimum section size of 1 lets the scaled sizes go below Qt's default minimum when the
    // scale is small.
    grid_->horizontalHeader()->setMinimumSectionSize(1);
    grid_->verticalHeader()->setMinimumSectionSize(1);
    grid_->setColumnWidth(0, scaled(kGridHeadingWidth));
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cells are never edited in place: a click or Enter passes the cell to the editor, which
    // changes the texts through the cellChanged hook.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    const QBrush heading = palette().button();
    QFont headingFont = font();
    headingFont.setPixelSize(scaled(kHeadingFontPixels)); // "Execute Time 7" fits its column
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            // Every cell gets an item because cellChanged writes into grid_->item(row, column)
            // without a null check; the table takes ownership of each item.
            auto* item = new QTableWidgetItem;
            if (row == 0 || column == 0) {
                item->setBackground(heading);
                // Headings are enabled but not selectable, so the single selection can only sit on
                // a data cell.
                item->setFlags(Qt::ItemIsEnabled);
                if (column == 0)
                    item->setFont(headingFont);
            }
            grid_->setItem(row, column, item);
        }
    }
}

void TProg::attach(model::ProgramData& program, modbus::LinkState& link) {
    editor_ = std::make_unique<ProgEditor>(surface(), program, link, hooks());
    connectHandlers();
}

ProgHooks TProg::hooks() {
    ProgHooks hooks;
    // The editor passes the column before the row, the reverse of Qt's item(row, column).
    hooks.cellChanged = [this](int column, int row, const std::string& text) {
        grid_->item(row, column)->setText(QString::fromStdString(text));
    };
    hooks.curveChanged = [this](const CurvePicture& picture) {
        control<QLabel>("ProgCurve")->setPixmap(QPixmap::fromImage(paintCurve(picture)));
        auto* axes = control<QLabel>("ProgCurveAxes");
        axes->setPixmap(QPixmap::fromImage(paintCurveAxes(picture, axes->font())));
    };
    hooks.focus = [this](const std::string& name) { surface().widget(name)->setFocus(); };
    hooks.chooseSaveFile = [this] { return dialogs_.chooseSaveFile(); };
    hooks.chooseOpenFile = [this] { return dialogs_.chooseOpenFile(); };
    hooks.confirm = [this](const std::string& text) { return dialogs_.confirm(text); };
    hooks.message = [this](const std::string& text) { dialogs_.message(text); };
    return hooks;
}

void TProg::connectHandlers() {
    // Enter on a cell chooses it as a click does.
    for (auto chosen : {&QTableWidget::cellClicked, &QTableWidget::cellActivated})
        connect(grid_, chosen, this, [this](int row, int column) { editor_->ProgTableClick(column, row); });
    for (const device::ControlSpec& spec : progForm().controls) {
        // The grid is connected above by cell, so it is skipped here, along with controls that
        // have no handler.
        if (spec.handler.empty() || spec.name == "ProgTable")
            continue;
        QWidget* widget = surface().widget(spec.name);
        // Name and tag are copied into the lambda so that it does not refer back to the spec.
        const std::string handler = spec.handler;
        const int tag = spec.tag;
        auto event = [this, handler, tag] { editor_->controlEvent(handler, tag); };
        // The Return button closes the window directly and never reaches the editor.
        if (spec.name == "RetBt")
            connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this, &QWidget::close);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            connect(button, &QPushButton::clicked, this, event);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            connect(edit, &QLineEdit::returnPressed, this, event);
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            connect(spin, &QSpinBox::valueChanged, this, event);
        else if (spec.name == "TimeHour")
            widget->installEventFilter(this); // Enter commits the time
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            connect(combo, &QComboBox::activated, this, event);
    }
}

bool TProg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter on a filtered widget go to TimeHourKeyPress and are swallowed, so the
        // widget itself never sees them; other events go on to FormWindow.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            editor_->TimeHourKeyPress();
            return true;
        }
    }
    return FormWindow::eventFilter(watched, event);
}

void TProg::showEvent(QShowEvent* event) {
    FormWindow::showEvent(event);
    // A show before attach has no editor to tell.
    if (editor_)
        editor_->FormShow();
}

std::optional<std::filesystem::path> TProg::chooseFile(bool save) {
    if (save) {
        // The editor asks "Over write : " itself.
        const QString file = files::chooseSaveFile(this, "Save to ...", QString(), kFileFilter, "txt",
                                                   QFileDialog::DontConfirmOverwrite);
        if (file.isEmpty())
            return std::nullopt;
        return std::filesystem::path(file.toStdString());
    }
    // Cancel or an empty selection gives nullopt; otherwise the first selected file is taken.
    QFileDialog dialog(this, "Read File");
    dialog.setNameFilter(kFileFilter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

} // namespace qlx8::program_editor
