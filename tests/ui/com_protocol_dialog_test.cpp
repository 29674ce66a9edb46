/*
 * Drives the communication settings dialog on real widgets. Each test gets a fresh dialog, a
 * memory-backed main form, an opened link state and the logic that joins them, and cleanup stops
 * the box watcher before the dialog and logic go. Message boxes are answered by a 10 ms timer that
 * records each box's text, so tests where OK asks can run unattended. The logic sees the
 * connection's settings through a callback that returns connectedAs only while link.connected, so
 * setting connectedAs decides what OK compares against. Results are read back from the settings
 * file in a temporary folder and from link.settingsWordPending.
 */
#include "app/t_com_protocol_dlg.h"
#include "device/control_surface.h"
#include "device/main_form.h"
#include "line/settings_file.h"
#include "modbus/link_operations.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace qlx8;

// The settings dialog on real widgets: the keyboard works as in any dialog, and while connected
// OK asks before it changes the controller.
class ComProtocolDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<app::TComProtocolDlg> dialog;
    std::unique_ptr<device::MemorySurface> mainSurface;
    modbus::LinkState link;
    app::LinkSettingsModel linkSettings;
    line::CommSettings connectedAs; // what the program is connected with while link.connected
    std::unique_ptr<app::ComProtocolLogic> logic;
    std::unique_ptr<QTimer> boxWatch;
    QStringList boxTexts; // the message boxes the dialog opened, in order

    // Every message box the dialog opens from now on is answered by `answer`.
    void answerBoxes(std::function<void(QMessageBox*)> answer) {
        // A new timer replaces any earlier one, so the last call in a test decides how boxes are
        // answered.
        boxWatch = std::make_unique<QTimer>();
        boxWatch->setInterval(10);
        connect(boxWatch.get(), &QTimer::timeout, this, [this, answer = std::move(answer)] {
            // Polled every tick: when no message box is the active modal widget, the tick does
            // nothing.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // The text is taken before answering, because clicking a message box's button closes
            // it.
            boxTexts << box->text();
            answer(box);
        });
        boxWatch->start();
    }
    void answerBoxesWith(QMessageBox::StandardButton button) {
        answerBoxes([button](QMessageBox* box) { box->button(button)->click(); });
    }
    void chooseBaudRate(int index) {
        // Clicks the radio button whose text is the baud item at `index`, then checks that the
        // surface reports that index as chosen.
        const auto choices = dialog->surface().widget("ComBaudRate")->findChildren<QRadioButton*>();
        for (QRadioButton* choice : choices) {
            if (choice->text() ==
                QString::fromUtf8(line::kBaudItems[index].data(), line::kBaudItems[index].size()))
                QTest::mouseClick(choice, Qt::LeftButton);
        }
        QCOMPARE(dialog->surface().itemIndex("ComBaudRate"), index);
    }

    std::filesystem::path settingsFile() const {
        return std::filesystem::path(folder.path().toStdString()) / line::kSettingsFileName;
    }
    // When the file does not exist the stream fails to open and the result is empty, so an empty
    // string stands for "nothing saved".
    std::string savedText() const {
        std::ifstream in(settingsFile());
        return {std::istreambuf_iterator<char>(in), {}};
    }

private slots:
    void init() {
        QVERIFY(folder.isValid());
        // Removing a missing file is not an error, so each test starts without a settings file.
        std::filesystem::remove(settingsFile());
        // The link is rebuilt and passed through linkOpened, so each test starts from an opened
        // link rather than the state the previous test left.
        link = modbus::LinkState{};
        modbus::linkOpened(link);
        connectedAs = line::CommSettings{};
        boxTexts.clear();
        mainWindow = std::make_unique<QWidget>();
        dialog = std::make_unique<app::TComProtocolDlg>(mainWindow.get());
        mainSurface = std::make_unique<device::MemorySurface>(device::mainForm());
        logic = std::make_unique<app::ComProtocolLogic>(
            dialog->surface(), *mainSurface, link, linkSettings, folder.path().toStdString(),
            [this] { return link.connected ? std::optional(connectedAs) : std::nullopt; });
        dialog->attach(*logic);
        dialog->show();
    }
    void cleanup() {
        boxWatch.reset();
        dialog.reset();
        logic.reset();
        mainWindow.reset();
    }

    // Both saved words end in the same 165 and differ by the address times 256: 421 = 1·256 + 165
    // and 3237 = 12·256 + 165 after typing 12. The Esc rows expect no file.
    void keys_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("saved");
        QTest::newRow("Enter on OK") << "OKBt1"
                                     << "" << int(Qt::Key_Return) << "421\n";
        QTest::newRow("keypad Enter in the address") << "ComAddr"
                                                     << "12" << int(Qt::Key_Enter) << "3237\n";
        QTest::newRow("Esc") << "OKBt1"
                             << "" << int(Qt::Key_Escape) << "";
        QTest::newRow("Esc in the address") << "ComAddr"
                                            << "12" << int(Qt::Key_Escape) << "";
    }
    void keys() {
        QFETCH(QString, focused);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, saved);
        // The dialog still shows the default address, so OK finds a difference and asks; every box
        // is answered Yes.
        connectedAs.address = 5; // so that OK has something to change
        answerBoxesWith(QMessageBox::Yes);
        QWidget* target = dialog->surface().widget(focused.toStdString());
        // Only the spin box gets typed text; selecting all first makes the typed digits replace
        // the old value.
        if (auto* spin = qobject_cast<QSpinBox*>(target)) {
            spin->selectAll();
            QTest::keyClicks(spin, typed);
        }
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        QVERIFY2(dialog->isHidden(), "the key closes the dialog");
        QCOMPARE(QString::fromStdString(savedText()), saved);
        // The settings word is pending exactly when a file was saved.
        QCOMPARE(link.settingsWordPending, !saved.isEmpty());
    }

    // Connected in RTU to station 7 while the dialog still shows other settings: Comm. Setup
    // opens it with the connection's; OK names the one change and writes only on Yes.
    void okAsksBeforeItChangesTheController_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("Yes") << "Yes" << true;
        QTest::newRow("No") << "No" << false;
        QTest::newRow("Esc") << "Esc" << false;
    }
    void okAsksBeforeItChangesTheController() {
        QFETCH(QString, answer);
        QFETCH(bool, written);
        // Hiding first makes open() start the dialog anew, so it loads the connection's settings.
        dialog->hide();
        connectedAs = line::CommSettings{7, 2, 1, 1, 1, 0};
        dialog->open();
        QCOMPARE(logic->dialogSettings(), connectedAs);

        // Index 3 replaces the connection's 2, the only change, so one box names only the baud
        // rate.
        chooseBaudRate(3);
        answerBoxes([answer](QMessageBox* box) {
            if (answer == "Esc")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(answer == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QTest::mouseClick(dialog->control<QPushButton>("OKBt1"), Qt::LeftButton);

        QCOMPARE(boxTexts, QStringList{"The controller will change: baud rate 9600 → 19200. Write it?"});
        QCOMPARE(link.settingsWordPending, written);
        // On No or Esc the dialog stays open for another choice.
        QCOMPARE(dialog->isHidden(), written);
        QCOMPARE(std::filesystem::exists(settingsFile()), written);
        if (written)
            QCOMPARE(savedText(), std::to_string(7 * 256 + 3 * 16 + 1 * 4 + 2 + 1) + "\n");
    }

    void okWithNothingChangedSaysSoAndWritesNothing() {
        // connectedAs keeps its defaults and the reopened dialog loads them, so OK finds nothing
        // to change.
        answerBoxesWith(QMessageBox::Ok);
        dialog->hide();
        dialog->open();
        QTest::mouseClick(dialog->control<QPushButton>("OKBt1"), Qt::LeftButton);
        QCOMPARE(boxTexts, QStringList{"The controller's settings stay as they are; nothing was written."});
        QVERIFY(!link.settingsWordPending);
        QVERIFY(dialog->isHidden());
        QVERIFY(!std::filesystem::exists(settingsFile()));
    }

    // Comm. Setup while the dialog is open brings it forward as it is.
    void openingAgainKeepsWhatTheUserChose() {
        // The dialog is still showing from init, so open() only brings it forward and keeps index
        // 5.
        chooseBaudRate(5);
        dialog->open();
        QCOMPARE(dialog->surface().itemIndex("ComBaudRate"), 5);
    }
};

QTEST_MAIN(ComProtocolDialogTest)
#include "com_protocol_dialog_test.moc"
