#pragma once

#include "app/settings_backup.h"

#include <QDialog>
#include <QObject>

#include <filesystem>
#include <functional>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QToolButton;

namespace qlx8::app {

// "Save settings...", "Compare with file..." and "Restore from file..." of the main window: a
// menu button and a progress bar in the status bar, and one box for the differences, the
// restore question and the results.
class TSettingsBackup : public QObject {
    Q_OBJECT
public:
    TSettingsBackup(QWidget* window, QStatusBar* bar, modbus::LinkState& link,
                    const modbus::LinkSettings& settings);

    // The menu actions after their file dialogs, for the menu and for tests.
    void saveTo(const std::filesystem::path& file);
    void compareWith(const std::filesystem::path& file);
    void restoreFrom(const std::filesystem::path& file);
    bool busy() const { return backup_.busy(); }

    QToolButton* menuButton() const { return button_; }
    QProgressBar* progressBar() const { return progress_; }
    // The box of the last report or question.
    QDialog* box() const { return box_; }
    QLabel* boxMessage() const { return message_; }
    QTableWidget* boxTable() const { return table_; }
    // Shown while the restore asks; writes the differences.
    QPushButton* restoreButton() const { return restoreButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    void SaveSettingsClick();
    void CompareWithFileClick();
    void RestoreFromFileClick();
    void showProgress(int done, int total);
    void ask(const BackupReport& differences, std::function<void(bool)> answer);
    void showReport(const BackupReport& report);
    void fillBox(const BackupReport& report, bool withResults);
    // Sizes the box to what it shows and opens it.
    void openBox();
    void answer(bool write);

    QWidget* window_;
    QToolButton* button_;
    QProgressBar* progress_;
    QDialog* box_;
    QLabel* message_;
    QTableWidget* table_;
    QPushButton* restoreButton_;
    QPushButton* cancelButton_;
    QPushButton* closeButton_;
    std::function<void(bool)> pendingAnswer_;
    SettingsBackup backup_;
};

} // namespace qlx8::app
