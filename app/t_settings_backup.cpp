/*
 * Puts a "Settings file" menu button and a hidden progress bar on the status bar, and drives a
 * backup object over the Modbus link through three hooks: progress, a question before a restore
 * writes, and a final report. Each menu action first asks the backup whether it can start, then
 * asks for a file and starts a save, compare or restore. A restore's differences are shown in one
 * box with Restore and Cancel, and the answer is handed back once through the stored callback. The
 * final report refills the same box with only Close and re-enables the button.
 */
#include "app/t_settings_backup.h"

#include "device/window_room.h"

#include <algorithm>

#include "files/save_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qlx8::app {

namespace {

// Offers JSON backups first, with all files as a fallback.
const QString kFileFilter = QStringLiteral("Settings backups (*.json);;All files (*)");

} // namespace

TSettingsBackup::TSettingsBackup(QWidget* window, QStatusBar* bar, modbus::LinkState& link,
                                 const modbus::LinkSettings& settings)
    : QObject(window), window_(window), button_(new QToolButton(window)), progress_(new QProgressBar(window)),
      box_(new QDialog(window)), message_(new QLabel(box_)), table_(new QTableWidget(box_)),
      restoreButton_(new QPushButton(QStringLiteral("Restore"), box_)),
      cancelButton_(new QPushButton(QStringLiteral("Cancel"), box_)),
      closeButton_(new QPushButton(QStringLiteral("Close"), box_)),
      backup_(link, settings,
              BackupHooks{[this](int done, int total) { showProgress(done, total); },
                          [this](const BackupReport& differences, std::function<void(bool)> answer) {
                              // The hooks capture this, so each call from the backup lands in the
                              // widgets built here.
                              ask(differences, std::move(answer));
                          },
                          [this](const BackupReport& report) { showReport(report); }}) {
    auto* menu = new QMenu(button_);
    menu->setObjectName("SettingsFileMenu");
    QAction* save = menu->addAction(QStringLiteral("Save settings..."));
    save->setObjectName("SaveSettingsAction");
    save->setShortcut(QKeySequence::Save);
    window->addAction(save); // its keys work while the menu is closed
    QAction* compare = menu->addAction(QStringLiteral("Compare with file..."));
    compare->setObjectName("CompareWithFileAction");
    QAction* restore = menu->addAction(QStringLiteral("Restore from file..."));
    restore->setObjectName("RestoreFromFileAction");
    connect(save, &QAction::triggered, this, &TSettingsBackup::SaveSettingsClick);
    connect(compare, &QAction::triggered, this, &TSettingsBackup::CompareWithFileClick);
    connect(restore, &QAction::triggered, this, &TSettingsBackup::RestoreFromFileClick);
    button_->setObjectName("SettingsFileBt");
    button_->setText(QStringLiteral("Settings file"));
    button_->setMenu(menu);
    button_->setPopupMode(QToolButton::InstantPopup);
    progress_->setObjectName("SettingsFileProgress");
    progress_->setMaximumWidth(160);
    // Hidden until the first progress call, and hidden again by the final report.
    progress_->hide();
    bar->addPermanentWidget(progress_);
    bar->addPermanentWidget(button_);
    // The style draws the menu's arrow over the text without widening the button for it.
    button_->setMinimumWidth(button_->sizeHint().width() +
                             button_->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button_));

    box_->setObjectName("SettingsFileBox");
    box_->setWindowTitle(QStringLiteral("Settings file"));
    message_->setObjectName("SettingsFileMessage");
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table_->setObjectName("SettingsFileTable");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    // The box takes the size of its text and table, within the screen: a line is not a page.
    table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    device::keepInRoom(*box_);
    restoreButton_->setObjectName("RestoreConfirmBt");
    cancelButton_->setObjectName("RestoreCancelBt");
    closeButton_->setObjectName("SettingsFileCloseBt");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(restoreButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(box_);
    layout->addWidget(message_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    connect(restoreButton_, &QPushButton::clicked, this, [this] { answer(true); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { answer(false); });
    // Close only accepts; the finished signal then calls answer(false), which finds no pending
    // answer after a report and does nothing.
    connect(closeButton_, &QPushButton::clicked, box_, &QDialog::accept);
    // Closing the box while it asks is a Cancel.
    connect(box_, &QDialog::finished, this, [this] { answer(false); });
}

void TSettingsBackup::saveTo(const std::filesystem::path& file) {
    backup_.save(file);
}

void TSettingsBackup::compareWith(const std::filesystem::path& file) {
    backup_.compare(file);
}

void TSettingsBackup::restoreFrom(const std::filesystem::path& file) {
    backup_.restore(file);
}

void TSettingsBackup::SaveSettingsClick() {
    // Checked before the file dialog, so a refused operation never asks for a file.
    if (!backup_.canStart("Save"))
        return;
    const QString file = files::chooseSaveFile(window_, QStringLiteral("Save settings"), QString(),
                                               kFileFilter, QStringLiteral("json"));
    // An empty name means the file dialog was cancelled.
    if (!file.isEmpty())
        saveTo(file.toStdString());
}

void TSettingsBackup::CompareWithFileClick() {
    if (!backup_.canStart("Compare"))
        return;
    const QString file =
        QFileDialog::getOpenFileName(window_, QStringLiteral("Compare with file"), QString(), kFileFilter);
    if (!file.isEmpty())
        compareWith(file.toStdString());
}

void TSettingsBackup::RestoreFromFileClick() {
    if (!backup_.canStart("Restore"))
        return;
    const QString file =
        QFileDialog::getOpenFileName(window_, QStringLiteral("Restore from file"), QString(), kFileFilter);
    if (!file.isEmpty())
        restoreFrom(file.toStdString());
}

void TSettingsBackup::showProgress(int done, int total) {
    // A total of 0 would give the range 0 to 0, which QProgressBar draws as a busy indicator; max
    // makes it 0 to 1 instead.
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(done);
    progress_->show();
    // The menu stays disabled until showReport ends the operation, so no second operation starts
    // from it.
    button_->setEnabled(false);
}

void TSettingsBackup::fillBox(const BackupReport& report, bool withResults) {
    message_->setText(QString::fromStdString(report.message));
    // A restore's results show the value before and the one read back after the writes.
    const QStringList headers =
        withResults ? QStringList{"Name", "Channel", "File value", "Before", "Read back", "Result"}
                    : QStringList{"Name", "Channel", "File value", "Controller value"};
    table_->clear();
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->setRowCount(static_cast<int>(report.rows.size()));
    for (int r = 0; r < table_->rowCount(); ++r) {
        const BackupRow& row = report.rows[static_cast<std::size_t>(r)];
        // Cells are built in header order, so both layouts give exactly as many cells as columns:
        // 4 for a comparison and 6 for a restore's results. Channel 0 shows as an empty cell.
        QStringList cells{QString::fromStdString(row.name),
                          row.channel == 0 ? QString() : QString::number(row.channel),
                          QString::fromStdString(row.fileValue)};
        if (withResults)
            cells << QString::fromStdString(row.before);
        cells << QString::fromStdString(row.controllerValue);
        if (withResults)
            cells << QString::fromStdString(row.result);
        for (int c = 0; c < table_->columnCount(); ++c)
            table_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // A report with no rows shows only its message.
    table_->setVisible(!report.rows.empty());
    table_->resizeColumnsToContents();
}

void TSettingsBackup::ask(const BackupReport& differences, std::function<void(bool)> answer) {
    // Kept until answer() or showReport() clears it; the box's Restore and Cancel buttons and the
    // box's closing all go through answer().
    pendingAnswer_ = std::move(answer);
    fillBox(differences, false);
    restoreButton_->show();
    cancelButton_->show();
    closeButton_->hide();
    openBox();
}

void TSettingsBackup::answer(bool write) {
    if (!pendingAnswer_)
        return;
    // The callback is taken out and cleared before it runs, so a finished signal or a report
    // reached from inside it finds none, and the question is answered only once.
    const std::function<void(bool)> answer = std::move(pendingAnswer_);
    pendingAnswer_ = nullptr;
    restoreButton_->hide();
    cancelButton_->hide();
    // The box stays open with this message until the final report refills it.
    if (write)
        message_->setText(QStringLiteral("Writing to the controller..."));
    answer(write);
}

void TSettingsBackup::showReport(const BackupReport& report) {
    if (backup_.busy()) {
        // Refused because another operation is under way: that one keeps its box and progress.
        if (!pendingAnswer_)
            message_->setText(QString::fromStdString(report.message));
        return;
    }
    // The operation is over: the progress bar goes, the menu returns, and any question left
    // unanswered is dropped.
    progress_->hide();
    button_->setEnabled(true);
    pendingAnswer_ = nullptr;
    // Result columns are used when any row has a result, as a restore's report does; a save or
    // compare report gets the four-column layout.
    fillBox(report,
            std::ranges::any_of(report.rows, [](const BackupRow& row) { return !row.result.empty(); }));
    restoreButton_->hide();
    cancelButton_->hide();
    closeButton_->show();
    openBox();
}

void TSettingsBackup::openBox() {
    box_->adjustSize();
    // adjustSize fits the box to the new text and table first. open() shows it window-modal and
    // returns at once, so the hook that called it returns while the user reads or answers.
    box_->open();
}

} // namespace qlx8::app
