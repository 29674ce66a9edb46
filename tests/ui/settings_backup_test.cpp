/*
 * Drives save, compare and restore of the settings backup against a simulator on port 5 and
 * against the qlx8ctl tool on the same port. Small helpers turn a catalogue parameter name and a
 * channel into a register address or into the text the window would show. The tests can then
 * compute the table cells they expect from raw words that they read or set in the simulator.
 * Backup operations run in the background, so each test starts one, polls busy() through
 * waitUntilDone, and only then reads the message and the table. Each test gets a new simulator and
 * new windows, while the two temporary folders live for the whole run.
 */
#include "app/start_up.h"
#include "backup/backup_file.h"
#include "device/parameter_catalogue.h"
#include "device/value_format.h"
#include "tests/support/sim_process.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <map>

using namespace qlx8;

namespace {

// The 8 is the controller's channel count, the same as in a saved backup; the address used is the
// one the parameter is read from.
std::uint16_t readAddress(const char* name, int channel) {
    return device::addressOf(*device::findParameter(name), channel, 8)->read;
}

// Formats a raw word through the channel's block entry exactly as the window does, so expected
// cells need no hard-coded units or decimals.
QString shown(const char* name, int channel, std::uint16_t word) {
    const device::CatalogueEntry& entry = *device::findParameter(name);
    return QString::fromStdString(
        device::displayValue(entry, device::addressOf(entry, channel, 8)->blockEntry, word));
}

// Four lower-case hex digits with zero padding, as the simulator's control commands take them:
// 0x12 gives "0x0012".
std::string hex(std::uint16_t address) {
    return QString("0x%1").arg(address, 4, 16, QChar('0')).toStdString();
}

} // namespace

// The temporary folders outlive each test; the simulator and the program are made again in every
// init.
class SettingsBackupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::SimProcess> sim;
    std::unique_ptr<app::TMainProg> mainProg;
    QTemporaryDir settings;
    QTemporaryDir files;

    app::TSettingsBackup& backup() { return mainProg->settingsBackup(); }
    std::filesystem::path file(const char* name) const { return files.filePath(name).toStdString(); }
    // The text of the backup box, where every operation reports its result.
    QString message() { return backup().boxMessage()->text(); }
    // The text of a row's cell in the column with this heading.
    QString cell(int row, const QString& heading) {
        // Finds the column by its heading, so the tests do not depend on column order; an unknown
        // heading returns a text that no expected value matches.
        QTableWidget* table = backup().boxTable();
        for (int column = 0; column < table->columnCount(); ++column)
            if (table->horizontalHeaderItem(column)->text() == heading)
                return table->item(row, column)->text();
        return "no column " + heading;
    }
    // The reply looks like "ok 421": substr(3) drops "ok " and stoul reads the decimal, giving
    // 421.
    std::uint16_t simRegister(std::uint16_t address) const {
        return static_cast<std::uint16_t>(std::stoul(sim->control("get " + hex(address)).substr(3)));
    }

    void connectWindow() {
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            mainProg->surface().text("Version") == "2.20" && !mainProg->state().link.fullScan, 20000);
    }
    // StartBt toggles the link, and closing takes effect within the click, so the check follows at
    // once.
    void disconnectWindow() {
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QVERIFY(!mainProg->state().link.connected);
    }
    // Sixty seconds, because a save or a compare reads every parameter of all eight channels.
    void waitUntilDone() { QTRY_VERIFY_WITH_TIMEOUT(!backup().busy(), 60000); }

    // qlx8ctl with its arguments on the simulator's port; its exit status.
    int qlx8ctl(const QStringList& args, QString* output = nullptr) {
        // Merged channels put the tool's error text into the output as well; a timeout returns -1,
        // which fails each comparison with 0.
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QLX8CTL, args + QStringList{"--port", "COM5"});
        if (!process.waitForFinished(120000))
            return -1;
        if (output != nullptr)
            *output = QString::fromUtf8(process.readAll());
        return process.exitCode();
    }

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid() && files.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }
    // The program looks for ports only after the simulator is up; the port number matches "--com
    // 5".
    void init() {
        sim = std::make_unique<test_support::SimProcess>(QLX8_SIM, std::vector<std::string>{"--com", "5"});
        mainProg = app::createWindows(1024, 768);
        mainProg->show();
        QVERIFY(mainProg->selectPort(5));
    }
    void cleanup() {
        mainProg.reset();
        sim.reset();
    }

    // Save, two values changed in the controller, Compare shows exactly those, Restore writes them
    // back while the scan keeps polling; qlx8ctl reads the window's file as equal and the other way round.
    void savedSettingsAreComparedAndRestored() {
        connectWindow();
        // Saving runs in the background: busy is true and the progress bar is up as soon as the
        // call returns.
        backup().saveTo(file("window.json"));
        QVERIFY(backup().busy());
        QVERIFY(!backup().progressBar()->isHidden());
        waitUntilDone();
        QVERIFY2(message().startsWith("Saved "), qPrintable(message()));
        QVERIFY(message().contains("window.json"));
        QVERIFY(backup().progressBar()->isHidden());
        // The file must parse as a full eight-channel backup with a program section.
        const backup::Backup saved =
            backup::parseBackup(backup::readTextFile(file("window.json")), "window.json");
        QCOMPARE(saved.channels, 8);
        QVERIFY(saved.program.has_value());

        // Two changes after the save: sv1 goes up by 50 raw, and range-hi on channel 3 gets raw
        // 5000, which the table is expected to show as "500.0".
        const std::uint16_t sv1 = readAddress("sv", 1);
        const std::uint16_t rangeHi3 = readAddress("range-hi", 3);
        const std::uint16_t sv1Saved = simRegister(sv1);
        const std::uint16_t rangeHi3Saved = simRegister(rangeHi3);
        QCOMPARE(sim->control("set " + hex(sv1) + " " + std::to_string(sv1Saved + 50)), std::string("ok"));
        QCOMPARE(sim->control("set " + hex(rangeHi3) + " 5000"), std::string("ok"));

        // The scan goes on between the comparison's reads.
        QStringList lines;
        // Shown, the diagnostic line takes every request's line as it goes out.
        mainProg->surface().setVisible("ErrMessage", true);
        // Records every diagnostic line. Lines naming a job bound the comparison, and a "Read
        // iScanStep" between the first and the last proves that the scan ran during it.
        connect(mainProg->form().control<QLineEdit>("ErrMessage"), &QLineEdit::textChanged, this,
                [&lines](const QString& line) { lines << line; });
        backup().compareWith(file("window.json"));
        waitUntilDone();
        const qsizetype firstJob = lines.indexOf(QRegularExpression(".* job .*"));
        const qsizetype lastJob = lines.lastIndexOf(QRegularExpression(".* job .*"));
        QVERIFY(firstJob >= 0);
        // mid(first, last - first) covers from the first job line up to, but not including, the
        // last.
        QVERIFY(lines.mid(firstJob, lastJob - firstJob).filter("Read iScanStep").size() > 0);

        QTableWidget* table = backup().boxTable();
        // Only the two changed values are listed, in catalogue order.
        QCOMPARE(table->rowCount(), 2);
        const struct {
            QString name, channel, fileValue, controllerValue;
        } expected[] = {
            {"sv", "1", shown("sv", 1, sv1Saved), shown("sv", 1, sv1Saved + 50)},
            {"range-hi", "3", shown("range-hi", 3, rangeHi3Saved), "500.0"},
        };
        for (int row = 0; row < 2; ++row) {
            const auto& e = expected[row];
            QCOMPARE(cell(row, "Name"), e.name);
            QCOMPARE(cell(row, "Channel"), e.channel);
            QCOMPARE(cell(row, "File value"), e.fileValue);
            QCOMPARE(cell(row, "Controller value"), e.controllerValue);
        }

        // Restore asks first, showing the same differences; nothing is written before the answer.
        backup().restoreFrom(file("window.json"));
        // The Restore button appearing means the differences are ready; range-hi still at 5000
        // shows that nothing has been written yet.
        QTRY_VERIFY_WITH_TIMEOUT(backup().restoreButton()->isVisible(), 60000);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(simRegister(rangeHi3), 5000);
        // The request count taken here lets the test show later that polling kept going after the
        // restore.
        const int requestsBefore = mainProg->controller().engine().counters().requests;
        QTest::mouseClick(backup().restoreButton(), Qt::LeftButton);
        waitUntilDone();
        QVERIFY2(message().startsWith("Restored 2 value(s)"), qPrintable(message()));
        QCOMPARE(table->rowCount(), 2);
        // "matched" means each written value was read back equal to the file.
        for (int row = 0; row < 2; ++row)
            QCOMPARE(cell(row, "Result"), QString("matched"));
        QCOMPARE(simRegister(sv1), sv1Saved);
        QCOMPARE(simRegister(rangeHi3), rangeHi3Saved);
        // The window shows the restored value once the scan has read it again.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(mainProg->surface().text("RangeHi3")),
                                  shown("range-hi", 3, rangeHi3Saved), 20000);
        QVERIFY(mainProg->controller().engine().counters().requests > requestsBefore);

        // A second compare now finds nothing and hides the table.
        backup().compareWith(file("window.json"));
        waitUntilDone();
        QVERIFY2(message().startsWith("No differences"), qPrintable(message()));
        QVERIFY(table->isHidden());

        // qlx8ctl and the window read each other's files.
        disconnectWindow();
        QString output;
        QCOMPARE(qlx8ctl({"diff", QString::fromStdString(file("window.json").string())}, &output), 0);
        QCOMPARE(qlx8ctl({"backup", QString::fromStdString(file("qlx8ctl.json").string())}, &output), 0);
        connectWindow();
        backup().compareWith(file("qlx8ctl.json"));
        waitUntilDone();
        QVERIFY2(message().startsWith("No differences"), qPrintable(message()));
    }

    // Failures end with a message that names the cause, and nothing is written.
    void failuresAreReportedAndWriteNothing() {
        std::ofstream(file("bad.json"))
            << "{\n  \"format\": \"qlx8ctl-backup\",\n  \"version\": 1,\n  oops\n}\n";
        // Kept to show at the end that no failure wrote to the controller.
        const std::uint16_t sv1 = readAddress("sv", 1);
        const std::uint16_t sv1Before = simRegister(sv1);
        // Disconnected: every action says so.
        backup().saveTo(file("never.json"));
        QVERIFY2(message().contains("not connected"), qPrintable(message()));
        // A line of text gets a box of its size, not a page.
        const QDialog* box = backup().box();
        QVERIFY(box->isVisible());
        // What the message and the close button need; the box may be at most twice that tall.
        const int needed = backup().boxMessage()->sizeHint().height() +
                           box->findChild<QPushButton*>("SettingsFileCloseBt")->sizeHint().height();
        QVERIFY2(box->height() < 2 * needed,
                 qPrintable(QString::number(box->height()) + " for " + QString::number(needed)));
        backup().restoreFrom(file("bad.json"));
        QVERIFY2(message().contains("not connected"), qPrintable(message()));
        // From the menu it says so before any file dialog asks for a file.
        for (const char* action : {"SaveSettingsAction", "CompareWithFileAction", "RestoreFromFileAction"}) {
            // The zero timer fires either in processEvents or inside a modal dialog's own loop,
            // where it closes the dialog, so the test cannot hang waiting on a dialog that opened.
            bool dialogShown = false;
            QTimer::singleShot(0, [&] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    dialogShown = true;
                    dialog->reject();
                }
            });
            // Cleared so that each action must write its own "not connected".
            backup().boxMessage()->clear();
            mainProg->findChild<QAction*>(action)->trigger();
            QCoreApplication::processEvents();
            QVERIFY2(!dialogShown, action);
            QVERIFY2(message().contains("not connected"), action);
        }

        connectWindow();
        // One case per cause: an invalid file reported with its path and line, a missing file with
        // the system's text, and a missing folder by its name.
        const struct {
            const char* name;
            std::function<void()> act;
            QString expected;
        } cases[] = {
            {"bad file", [&] { backup().restoreFrom(file("bad.json")); },
             QString::fromStdString(file("bad.json").string()) + ":4: not valid JSON"},
            {"missing file", [&] { backup().compareWith(file("missing.json")); },
             "No such file or directory"},
            {"folder missing", [&] { backup().saveTo(file("no-folder/s.json")); }, "no-folder"},
        };
        for (const auto& c : cases) {
            c.act();
            waitUntilDone();
            QVERIFY2(message().contains(c.expected), qPrintable(QString(c.name) + ": " + message()));
        }
        // A failed save does not create the folder it asked for.
        QVERIFY(!std::filesystem::exists(file("no-folder")));
        QCOMPARE(simRegister(sv1), sv1Before);

        // A disconnect during an operation ends it with a message.
        backup().saveTo(file("cut.json"));
        // The save is still running when the link closes.
        QVERIFY(backup().busy());
        disconnectWindow();
        QVERIFY(!backup().busy());
        // Closing ends the operation at once, leaves no partial file and drops the link's queued
        // jobs.
        QVERIFY2(message().contains("the link closed"), qPrintable(message()));
        QVERIFY(!std::filesystem::exists(file("cut.json")));
        QVERIFY(mainProg->state().link.jobs.empty());
    }

    // The adapter is pulled while a restore writes: each row says only what the simulator holds,
    // and the journal kept before the first write, restored after plugging in again, puts every
    // old value back.
    void restoreCutOffByAPulledAdapterReportsWhatTheControllerHolds() {
        connectWindow();
        // A folder of its own, so the journal written beside the restored file is the only match
        // found there later.
        QVERIFY(QDir(files.path()).mkdir("cut"));
        backup().saveTo(file("cut/cut.json"));
        waitUntilDone();
        QVERIFY2(message().startsWith("Saved "), qPrintable(message()));
        std::map<int, std::uint16_t> old; // the set value of each channel before the restore
        for (int channel = 1; channel <= 8; ++channel) {
            const std::uint16_t sv = readAddress("sv", channel);
            // Raising every channel's set value by 10 after the save gives the restore eight rows,
            // one for each channel.
            old[channel] = static_cast<std::uint16_t>(simRegister(sv) + 10);
            QCOMPARE(sim->control("set " + hex(sv) + " " + std::to_string(old[channel])), std::string("ok"));
        }

        backup().restoreFrom(file("cut/cut.json"));
        QTRY_VERIFY_WITH_TIMEOUT(backup().restoreButton()->isVisible(), 60000);
        QCOMPARE(backup().boxTable()->rowCount(), 8);
        bool pulled = false;
        connect(backup().progressBar(), &QProgressBar::valueChanged, this, [&](int done) {
            // Pulls the adapter once, after three values are done, and only during the write
            // phase, since the bar also counts the reads.
            if (!pulled && done == 3 && message() == "Writing to the controller...") {
                pulled = true;
                QCOMPARE(sim->control("fault vanish"), std::string("ok"));
            }
        });
        QTest::mouseClick(backup().restoreButton(), Qt::LeftButton);
        waitUntilDone();
        QVERIFY(pulled);
        QVERIFY(!mainProg->state().link.connected);
        QVERIFY2(message().contains("Of 8 value(s)"), qPrintable(message()));

        // The row's result decides what the simulator must hold. A value written but not read back
        // must equal the file. A value never written must still be the old one. A write without
        // confirmation may hold either. Read back is always unknown, because the link is gone.
        int confirmed = 0;
        for (int row = 0; row < 8; ++row) {
            const int channel = cell(row, "Channel").toInt();
            const QString holds = shown("sv", channel, simRegister(readAddress("sv", channel)));
            const QString result = cell(row, "Result");
            const QString why = QString("channel %1: %2").arg(channel).arg(result);
            QCOMPARE(cell(row, "Before"), shown("sv", channel, old[channel]));
            QVERIFY2(cell(row, "Read back") == "unknown", qPrintable(why));
            if (result.startsWith("written; not read back")) {
                QVERIFY2(holds == cell(row, "File value"), qPrintable(why));
                ++confirmed;
            } else if (result.startsWith("not written")) {
                QVERIFY2(holds == cell(row, "Before"), qPrintable(why));
            } else {
                QVERIFY2(result.startsWith("write not confirmed") &&
                             result.endsWith("unknown whether it landed"),
                         qPrintable(why));
                QVERIFY2(holds == cell(row, "File value") || holds == cell(row, "Before"), qPrintable(why));
            }
        }
        // Three writes finished before the adapter went, matching the progress value at which it
        // was pulled.
        QCOMPARE(confirmed, 3);
        QVERIFY2(message().contains("3 written but not read back"), qPrintable(message()));

        // The journal stands beside the restored file and the message names it.
        const QDir folder(files.filePath("cut"));
        // Exactly one journal, and the message gives its full path.
        const QStringList journals = folder.entryList({"qlx8-setup-journal-*.json"}, QDir::Files);
        QCOMPARE(journals.size(), 1);
        const QString journal = folder.filePath(journals.front());
        QVERIFY2(message().contains(journal), qPrintable(message()));
        // After the replug, restoring the journal must put back every old value, the ones raised
        // by 10.
        QCOMPARE(sim->control("replug"), std::string("ok"));
        connectWindow();
        backup().restoreFrom(journal.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(backup().restoreButton()->isVisible(), 60000);
        QTest::mouseClick(backup().restoreButton(), Qt::LeftButton);
        waitUntilDone();
        QVERIFY2(message().startsWith("Restored "), qPrintable(message()));
        for (int channel = 1; channel <= 8; ++channel)
            QCOMPARE(simRegister(readAddress("sv", channel)), old[channel]);
    }
};

QTEST_MAIN(SettingsBackupTest)
#include "settings_backup_test.moc"
