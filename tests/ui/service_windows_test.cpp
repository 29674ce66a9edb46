/*
 * Checks the password box, lock box, tune window and secret window against a simulator child
 * process on port 5, with a fresh simulator and fresh windows for every test. Each test clicks and
 * types as a user would, then checks both the widgets and the simulator's registers, which it
 * reads through the simulator's control channel. Most tests must connect first, because the tune
 * codes and writes only act on an open link. Settings go to a temporary config home, so restoring
 * the defaults writes there and never to the user's own files.
 */
#include "app/start_up.h"
#include "device/form_widgets.h"
#include "line/settings_file.h"
#include "modbus/link_operations.h"
#include "service/tune_table.h"
#include "tests/support/sim_process.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <optional>

using namespace qlx8;

// The password and lock boxes, the tune window and the secret window on real widgets, connected
// to qlx8-sim over a pseudo-terminal.
class ServiceWindowsTest : public QObject {
    Q_OBJECT

    static constexpr int kWait = 20000;

    // The config home for the whole run; restoring the defaults writes its file under qlx8-setup
    // in here.
    QTemporaryDir settings;
    // Optional so that init can start a new simulator for each test and cleanup can end it after
    // the windows are gone.
    std::optional<test_support::SimProcess> sim;
    std::unique_ptr<app::TMainProg> mainProg;

    device::ControlSurface& main() { return mainProg->surface(); }
    service::TTune& tune() { return *mainProg->secondaryWindows().TUNE; }
    service::TSecret& secret() { return *mainProg->secondaryWindows().SECRET; }
    modbus::LinkState& link() { return mainProg->state().link; }
    // Returns the whole control reply, such as "ok 55", so callers compare it with the "ok "
    // prefix included.
    std::string simGet(const char* address) { return sim->control(std::string("get ") + address); }
    QString connectionStatus() {
        return mainProg->statusBar()->findChild<QLabel*>("StatusConnection")->text();
    }

    // Waits until the version reads "2.20" and the first full scan is over, so later steps see a
    // scanned controller and its settled values.
    void connectToTheSimulator() {
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(main().text("Version") == "2.20" && !link().fullScan, kWait);
    }
    // The double click on the version field brings up the password box; keyClicks types one
    // character at a time, and the box reacts to each keystroke ("QW" alone does nothing, the "Z"
    // that follows opens the tune window).
    void typePassword(const QString& text) {
        QTest::mouseDClick(mainProg->form().control<QLineEdit>("Version"), Qt::LeftButton);
        QTest::keyClicks(mainProg->form().control<QLineEdit>("Password"), text);
    }
    // Opens the window only when the link is connected; the code is case sensitive.
    void openTheTuneWindow() {
        typePassword("QWZ");
        QVERIFY(tune().isVisible());
    }
    // Setting the text and then pressing Return makes the window's own Return handling commit the
    // value, as a user's entry would.
    void enter(service::TServiceWindow& window, const char* box, const QString& text) {
        auto* edit = window.control<QLineEdit>(box);
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The button brings up the lock box; the number is taken on Return.
    void unlock(const QString& number) {
        QTest::mouseClick(mainProg->form().control<QPushButton>("SecretSetupBt"), Qt::LeftButton);
        auto* lock = mainProg->form().control<QLineEdit>("LockPassword");
        QTest::keyClicks(lock, number);
        QTest::keyClick(lock, Qt::Key_Return);
    }

private slots:
    // Set before any window exists, so every settings file of the run lands in the temporary
    // folder.
    void initTestCase() {
        QVERIFY(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }
    // The simulator starts first so that its ports folder exists and can be named in
    // QLX8_PORTS_DIR before createWindows looks for ports; selectPort(5) matches "--com 5".
    void init() {
        sim.emplace(QLX8_SIM, std::vector<std::string>{"--com", "5"});
        qputenv("QLX8_PORTS_DIR", QByteArray::fromStdString(sim->portsDir().string()));
        mainProg = app::createWindows(1024, 768);
        mainProg->show();
        QVERIFY(mainProg->selectPort(5));
    }
    // The program and its open link go first, the simulator after.
    void cleanup() {
        mainProg.reset();
        sim.reset();
    }

    // Lower-case "qwz" keeps the password panel up; "QWZ" while disconnected closes the panel but
    // leaves the tune window hidden. Once connected the same code opens it, keys tune mode, clears
    // the box and shows TCAGain read from the simulator. Any other text such as "5581" hides the
    // tune window and returns to the version panel, and the text stays, masked, when the box opens
    // again.
    void thePasswordBoxOpensTheTuneWindowOnlyWithCodeAWhileConnected() {
        typePassword("qwz");
        QVERIFY(main().visible("PasswordPL"));
        main().setText("Password", "");
        QTest::keyClicks(mainProg->form().control<QLineEdit>("Password"), "QWZ");
        QVERIFY(!main().visible("PasswordPL"));
        QVERIFY2(tune().isHidden(), "the link is closed");

        connectToTheSimulator();
        typePassword("QW");
        QVERIFY(tune().isHidden());
        QTest::keyClicks(mainProg->form().control<QLineEdit>("Password"), "Z");
        QVERIFY(tune().isVisible());
        QVERIFY(link().tuneMode);
        QCOMPARE(mainProg->form().control<QLineEdit>("Password")->text(), QString());
        QCOMPARE(tune().surface().text("TCAGain"), std::string("100.0"));

        typePassword("5581");
        QVERIFY(tune().isHidden());
        QVERIFY(main().visible("VersionPL"));
        QTest::mouseDClick(mainProg->form().control<QLineEdit>("Version"), Qt::LeftButton);
        QCOMPARE(mainProg->form().control<QLineEdit>("Password")->text(), QString("5581"));
        QCOMPARE(mainProg->form().control<QLineEdit>("Password")->echoMode(), QLineEdit::Password);
    }

    // Status register 0x4808 drives the scan: the button keys the command and keeps the full scan.
    // While the status is held at 5, each offset put into 0x4811 must show in TCAOffset. Setting
    // it to 30, above sixteen, ends that scan.
    void aTuneCommandIsKeyedAndTheTuneStepsAreReReadUntilItsStatusExceedsSixteen() {
        connectToTheSimulator();
        openTheTuneWindow();
        QTest::mouseClick(tune().control<QPushButton>("TCBGainTuneBt"), Qt::LeftButton);
        QVERIFY(link().tuneKeepsFullScan);
        // The controller takes a tune command only right after the key.
        QTRY_VERIFY_WITH_TIMEOUT(simGet("0x4808") != "ok 0", kWait);
        QVERIFY(simGet("0x4808") == "ok 14" || simGet("0x4808") == "ok 30");

        // Hold the status at "running": every cycle reads the tune values again.
        QCOMPARE(sim->control("set 0x4808 5"), std::string("ok"));
        // Three different offsets in turn, so each shown value proves a fresh read rather than a
        // stale one.
        for (const char* offset : {"7", "8", "9"}) {
            QCOMPARE(sim->control(std::string("set 0x4811 ") + offset), std::string("ok"));
            QTRY_COMPARE_WITH_TIMEOUT(tune().surface().text("TCAOffset"), std::string(offset), kWait);
            QVERIFY(link().tuneKeepsFullScan);
        }
        QCOMPARE(sim->control("set 0x4808 30"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!link().tuneKeepsFullScan && !link().fullScan, kWait);

        // A command left to the controller ends by itself.
        QTest::mouseClick(tune().control<QPushButton>("TCAOffTuneBt"), Qt::LeftButton);
        // The simulator moves the status to 25 by itself, and the scan lets go without the test
        // touching 0x4808.
        QTRY_COMPARE_WITH_TIMEOUT(simGet("0x4808"), std::string("ok 25"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!link().tuneKeepsFullScan && !link().fullScan, kWait);
    }

    // Without the key the engine refuses the write and 0x4811 stays 0; once keyed, the write
    // lands. OUTINVERT text is hex: "00FF" writes 255, and "ff" writes 65280, which is 0xFF00, and
    // the box then shows it as "FF00".
    void calibrationValuesNeedTheKeyAndOutInvertIsHex() {
        connectToTheSimulator();
        openTheTuneWindow();
        link().tuneMode = false; // as if the engine did not key the write
        enter(tune(), "TCAOffset", "55");
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromStdString(mainProg->controller().engine().counters().lastError).contains("refused"),
            kWait);
        QCOMPARE(simGet("0x4811"), std::string("ok 0"));

        modbus::enterTuneMode(link());
        enter(tune(), "TCAOffset", "55");
        QTRY_COMPARE_WITH_TIMEOUT(simGet("0x4811"), std::string("ok 55"), kWait);
        enter(tune(), "OUTINVERT", "00FF");
        QTRY_COMPARE_WITH_TIMEOUT(simGet("0x4821"), std::string("ok 255"), kWait);
        enter(tune(), "OUTINVERT", "ff");
        QTRY_COMPARE_WITH_TIMEOUT(simGet("0x4821"), std::string("ok 65280"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(tune().surface().text("OUTINVERT"), std::string("FF00"), kWait);
    }

    // Register 0x4824 = 4 checks FuncCb3 (bit 2; box N is bit N-1), and filling boxes from a read
    // writes nothing. Clicking FuncCb2 sends a write, seen as changed simulator stats, yet the
    // register stays 4 and the re-read that follows clears FuncCb2 again.
    void eventWhileCtIsSetWritesTheUnchangedWord() {
        connectToTheSimulator();
        openTheTuneWindow();
        QCOMPARE(sim->control("set 0x4824 4"), std::string("ok"));
        enter(tune(), "TCBOffset", "3"); // its echo makes the tune steps read again
        QTRY_VERIFY_WITH_TIMEOUT(tune().surface().checked("FuncCb3"), kWait);
        QVERIFY2(link().writes.empty(), "setting a box from the controller writes nothing back");

        const std::string before = sim->control("stats");
        QTest::mouseClick(tune().control<QCheckBox>("FuncCb2"), Qt::LeftButton);
        QVERIFY(tune().surface().checked("FuncCb2"));
        // The echo of the unchanged word brings a re-read that clears EVT again.
        QTRY_VERIFY_WITH_TIMEOUT(!tune().surface().checked("FuncCb2") && link().writes.empty(), kWait);
        QCOMPARE(simGet("0x4824"), std::string("ok 4"));
        QVERIFY(mainProg->controller().engine().counters().lastError.empty());
        QVERIFY(sim->control("stats") != before);
    }

    // The expected values pair "11234" with Code1 showing 1234 and "20077" with Code2 showing 77,
    // while "91234" only closes the lock box. A check number that differs asks for the change
    // again and clears the box. A negative number is turned away with a status message, and
    // "11111" closes the secret window.
    void theLockBoxUnlocksTheSecretWindowWhoseDialogueFollowsTheController() {
        connectToTheSimulator();
        unlock("91234");
        QVERIFY(main().visible("SecretSetupBt"));
        QVERIFY(!main().visible("LockPassword"));
        unlock("11234");
        QTRY_VERIFY_WITH_TIMEOUT(secret().isVisible(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(secret().surface().text("Secret_Code1"), std::string("1234"), kWait);
        QCOMPARE(secret().surface().text("Secret_Code2"), std::string("****"));
        QVERIFY(!secret().surface().visible("CheckSecret"));

        enter(secret(), "ChangeSecret", "20077");
        QTRY_VERIFY_WITH_TIMEOUT(secret().surface().visible("CheckSecret"), kWait);
        enter(secret(), "CheckSecret", "20078");
        QTRY_COMPARE_WITH_TIMEOUT(secret().surface().text("ChangeSecretLb"), std::string("ReChange Secret"),
                                  kWait);
        QVERIFY(!secret().surface().visible("CheckSecret"));
        QCOMPARE(secret().surface().text("ChangeSecret"), std::string());
        enter(secret(), "ChangeSecret", "20077");
        QTRY_VERIFY_WITH_TIMEOUT(secret().surface().visible("CheckSecret"), kWait);
        enter(secret(), "CheckSecret", "20077");
        QTRY_COMPARE_WITH_TIMEOUT(secret().surface().text("Secret_Code2"), std::string("77"), kWait);
        QCOMPARE(secret().surface().text("ChangeSecretLb"), std::string("Change Secret"));
        QVERIFY(!secret().surface().visible("CheckSecret"));

        enter(secret(), "ChangeSecret", "-20077");
        QVERIFY(mainProg->statusBar()
                    ->findChild<device::FittingLabel*>("StatusTraffic")
                    ->text()
                    .contains("negative"));

        unlock("11111");
        QTRY_VERIFY_WITH_TIMEOUT(secret().isHidden(), kWait);
        QVERIFY(main().visible("SecretSetupBt"));
    }

    // After the reset the link is closed, the port is shut and the window shows the disconnected
    // state, grey and "restarting". One click on StartBt reconnects at once, and answers arrive
    // again.
    void powerResetShowsTheDisconnectedStateUntilTheControllerAnswersAgain() {
        connectToTheSimulator();
        openTheTuneWindow();
        QTest::mouseClick(tune().control<QPushButton>("PowerRstBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!link().connected, kWait);
        QVERIFY(tune().isHidden());
        QCOMPARE(main().text("StartBt"), std::string("Connect"));
        QCOMPARE(main().color("ConnectStatus"), (device::Rgb{128, 128, 128}));
        QVERIFY(connectionStatus().contains("restarting"));
        QVERIFY(!mainProg->SerialPort1().isOpen());
        QVERIFY(main().visible("VersionPL"));
        QVERIFY(!main().visible("PasswordPL"));

        // Once restarted, the controller answers again.
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QVERIFY(connectionStatus().startsWith("Connected"));
        QTRY_VERIFY_WITH_TIMEOUT(mainProg->controller().engine().counters().answers > 0, kWait);
    }

    void restoreDefaultSettingRewritesTheSettingsFile() {
        connectToTheSimulator();
        openTheTuneWindow();
        // Removing the file first means its appearance proves that the restore wrote it.
        const QString file = settings.filePath(QString("qlx8-setup/") + line::kSettingsFileName);
        QFile::remove(file);
        // Baud index 4 is set so that the restore's return to index 2 can be seen.
        main().setItemIndex("ComBaudrate", 4);
        QTest::mouseClick(tune().control<QPushButton>("RestoreDefaultBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), kWait);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().trimmed(), QByteArray("421"));
        QCOMPARE(main().itemIndex("ComBaudrate"), 2);
        QCOMPARE(simGet("0x4820"), std::string("ok 421"));
    }

    // Runs without a connection: decoding 0x9 sets bits 0 and 3, so FuncCb1 and FuncCb4 are
    // checked, and nothing is queued; a later click does mark a write as pending.
    void settingTheFunctionBoxesFromTheControllerWritesNothing() {
        service::ServiceScreens& screens = mainProg->serviceScreens();
        modbus::RegisterWords words{};
        words[0] = 0x9;
        screens.decode(service::kFunctionItemsStep, words, 1);
        QVERIFY(tune().control<QCheckBox>("FuncCb1")->isChecked());
        QVERIFY(tune().control<QCheckBox>("FuncCb4")->isChecked());
        QVERIFY(link().writes.empty());
        QVERIFY(!link().writePending);
        tune().control<QCheckBox>("FuncCb2")->click();
        QVERIFY2(link().writePending, "a click after a read still writes");
    }
};

QTEST_MAIN(ServiceWindowsTest)
#include "service_windows_test.moc"
