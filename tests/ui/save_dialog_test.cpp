#include "app/t_settings_backup.h"
#include "modbus/link_operations.h"
#include "traffic/t_traffic.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace qlx8;

// The save dialogs of the windows on real widgets: a name typed without an extension gets the
// file type's, so the open dialogs (which list *.json, *.txt) find the file again.
class SaveDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    // Opens a window's save dialog by `open`, types `typed` as the name and cancels; the file the
    // dialog would have saved to.
    QString savedAs(const std::function<void()>& open, const QString& typed) {
        QString chosen;
        QTimer answerer;
        answerer.setInterval(10);
        connect(&answerer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Typed into the name box: selectFile() leaves the box alone while it has the focus.
                dialog->setDirectory(folder.path());
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
                chosen = dialog->selectedFiles().value(0);
                dialog->reject();
            }
        });
        answerer.start();
        open();
        return chosen;
    }

private slots:
    void aNameWithoutExtensionGetsTheFileTypes() {
        QMainWindow main;
        modbus::LinkState link;
        const modbus::LinkSettings settings;
        modbus::linkOpened(link); // the menu asks for a file only while connected
        app::TSettingsBackup backup(&main, main.statusBar(), link, settings);
        auto* saveSettings = main.findChild<QAction*>("SaveSettingsAction");
        QVERIFY(saveSettings != nullptr);
        traffic::TTraffic traffic;
        auto* saveTraffic = traffic.findChild<QPushButton*>("SaveBt");
        QVERIFY(saveTraffic != nullptr);

        const struct {
            const char* window;
            std::function<void()> open;
            QString typed;
            QString saved;
        } cases[] = {
            {"settings backup", [&] { saveSettings->trigger(); }, "oven", "oven.json"},
            {"settings backup", [&] { saveSettings->trigger(); }, "oven.json", "oven.json"},
            {"settings backup", [&] { saveSettings->trigger(); }, "oven.2026", "oven.2026"},
            {"traffic", [&] { saveTraffic->click(); }, "line", "line.txt"},
        };
        for (const auto& c : cases)
            QCOMPARE(savedAs(c.open, c.typed), folder.filePath(c.saved));
    }
};

QTEST_MAIN(SaveDialogTest)
#include "save_dialog_test.moc"
