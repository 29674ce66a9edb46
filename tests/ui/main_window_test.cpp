/*
 * Drives the program's main window, built over a pseudo-terminal linked as COM3, through its
 * widgets, and checks what the widgets show and what reaches the line. Each test gets fresh
 * windows from init() and loses them in cleanup(). Tests that need a live controller drop those
 * windows, start the simulator on COM5, build new windows, select that port and press Connect.
 * WidgetSurface is used both to hold updates and to read what the form shows, and the engine
 * observer SentRequests records how each outgoing request was built. Settings go to a temporary
 * directory, so no test reads or writes the user's own.
 */
#include "app/com_protocol_form.h"
#include "app/start_up.h"
#include "device/display_colours.h"
#include "device/form_widgets.h"
#include "device/main_form.h"
#include "device/widget_surface.h"
#include "modbus/transaction_observer.h"
#include "tests/support/pty_pair.h"
#include "tests/support/sim_process.h"
#include "tests/ui/main_window_on_pty.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

using namespace qlx8;

namespace {

// What each request the engine sends was built with: station, framing and the answer's
// time-out in ticks.
struct SentRequests : modbus::TransactionObserver {
    // One request as the observer saw it. responseTicks is copied from the link when the request
    // goes out, so a later change to the link does not alter the record.
    struct Sent {
        int station;
        modbus::Mode mode;
        int responseTicks;
    };
    // Keeps a reference to the link, which must outlive the observer; the test takes it from the
    // window's state, which lives as long as the window.
    explicit SentRequests(const modbus::LinkState& watched) : link(watched) {}
    void requestSent(const modbus::Outgoing&, const modbus::Frame& frame, modbus::Mode mode) override {
        // A Modbus ASCII frame starts with ':' and the station as two hex digits, so ":0A..."
        // gives 10. An RTU frame starts with the station byte, read through uint8_t so that a byte
        // such as 0xF7 gives 247 rather than a negative char.
        const int station = mode == modbus::Mode::Ascii ? std::stoi(frame.substr(1, 2), nullptr, 16)
                                                        : static_cast<std::uint8_t>(frame.at(0));
        sent.push_back({station, mode, link.responseTicks});
    }
    // Only sent requests matter here, so the ends of transactions are ignored.
    void transactionEnded(const modbus::TransactionEnd&) override {}
    const modbus::LinkState& link;
    std::vector<Sent> sent;
};

} // namespace

// Inherits the fixture privately, so its windows are reached as members; QTest runs each private
// slot between init() and cleanup().
class MainWindowTest : public QObject, test_support::MainWindowOnPty {
    Q_OBJECT

    QTemporaryDir settings;

private slots:
    // Points the XDG configuration directory at the temporary one before any window is built, so
    // settings the program saves stay inside it.
    void initTestCase() {
        QVERIFY(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }
    void init() { openWindows(); }
    void cleanup() { closeWindows(); }

    // The main window and four secondary windows exist from the start with their own captions, and
    // the secondary ones stay hidden until asked for.
    void createsTheFiveWindowsWithTheirCaptions() {
        QCOMPARE(mainProg->objectName(), QString("MainProg"));
        QCOMPARE(mainProg->windowTitle(), QString("QLX-8 SETUP PROGRAM (V2.20 Version)"));
        const app::SecondaryWindows& windows = mainProg->secondaryWindows();
        const std::pair<QWidget*, const char*> expected[] = {
            {windows.ComProtocolDlg, "COMPORT PROTOCOL"},
            {windows.TUNE, "TUNE SETUP"},
            {windows.SECRET, "SECRET SETUP"},
            {windows.Prog, "Ramp/Soak function Editor"},
        };
        for (const auto& [window, caption] : expected) {
            QVERIFY(window != nullptr);
            QCOMPARE(window->windowTitle(), QString(caption));
            QVERIFY(window->isHidden());
        }
    }

    void startsWithTheListedPortsAndTimers() {
        // The box and state().portNumbers share indices, so the entry that reads COM3 must map to
        // port number 3.
        auto* combo = mainProg->form().control<QComboBox>("ComPort");
        // The machine's own UARTs may be listed too; the pty is linked as COM3.
        const int index = combo->findText("COM3");
        QVERIFY(index >= 0);
        QCOMPARE(int(mainProg->state().portNumbers.at(index)), 3);
        QCOMPARE(combo->count(), mainProg->state().portCount + 2); // and the two dialog entries
        // Neither timer runs before Connect; Timer1 is set to fire every 500 ms once started.
        QVERIFY(!mainProg->Timer1().isActive());
        QCOMPARE(mainProg->Timer1().interval(), 500);
        QVERIFY(!mainProg->Timer2().isActive());
        QCOMPARE(QString::fromStdString(mainProg->state().indicatorTable[2][7][1]), QString("COOL8"));
    }

    // Texts, captions and colours set during a hold reach the widgets when it ends, in the order
    // they were given; reading a control applies its own first, and only its own.
    void heldUpdatesReachTheWidgetsInOrder() {
        device::WidgetSurface& surface = mainProg->surface();
        auto* pv = mainProg->form().control<device::CaptionPanel>("PV1");
        auto* message = mainProg->form().control<QLineEdit>("ErrMessage");
        const QString before = pv->caption();
        {
            // HeldUpdates holds the surface for this scope, and the widgets keep their old content
            // until it is destroyed at the closing brace.
            const device::HeldUpdates held(surface);
            surface.setText("PV1", "12.5");
            QCOMPARE(pv->caption(), before);
            surface.setText("ErrMessage", "held as well");
            QVERIFY(message->text() != QString("held as well"));
            // Reading ErrMessage applies that control's queued text, so the widget changes here
            // while PV1 still shows its old caption.
            QCOMPARE(surface.text("ErrMessage"), std::string("held as well"));
            QCOMPARE(message->text(), QString("held as well"));
            QCOMPARE(pv->caption(), before);

            // Several changes to one control while held: reads give the latest text and colour,
            // but the panel itself is still untouched.
            surface.setText("PV1", "13.5");
            surface.setColor("PV1", device::kRefusedEntry);
            surface.setText("PV1", "14.5");
            QCOMPARE(pv->caption(), before);
            QCOMPARE(surface.text("PV1"), std::string("14.5"));
            QCOMPARE(surface.color("PV1"), device::kRefusedEntry);

            surface.setText("PV1", "15.5");
        }
        // Once the hold ends, the last of the four texts, 15.5, is what the panel shows.
        QCOMPARE(pv->caption(), QString("15.5"));
    }

    // The hidden diagnostic line is rewritten for every request; only the newest text reaches the
    // widget, when it is read or shown.
    void aHiddenEditBoxTakesItsNewestTextWhenReadOrShown() {
        device::WidgetSurface& surface = mainProg->surface();
        auto* message = mainProg->form().control<QLineEdit>("ErrMessage");
        QVERIFY(message->isHidden());
        // Counts textChanged on the widget to show that the two writes never reached it one by
        // one.
        QSignalSpy changes(message, &QLineEdit::textChanged);
        surface.setText("ErrMessage", "Read iScanStep = 1");
        surface.setText("ErrMessage", "Read iScanStep = 2");
        QCOMPARE(changes.count(), 0);
        // The read applies only the newest text, so exactly one change is signalled, carrying text
        // 2 and never text 1.
        QCOMPARE(surface.text("ErrMessage"), std::string("Read iScanStep = 2"));
        QCOMPARE(changes.count(), 1);

        surface.setText("ErrMessage", "Read iScanStep = 3");
        // Once shown, the box takes its pending text at once, and later writes go straight to it.
        surface.setVisible("ErrMessage", true);
        QCOMPARE(message->text(), QString("Read iScanStep = 3"));
        surface.setText("ErrMessage", "Read iScanStep = 4");
        QCOMPARE(message->text(), QString("Read iScanStep = 4"));
        surface.setVisible("ErrMessage", false);
    }

    void controlsAreFoundWithoutRegardToCase() {
        // Names in any case are found; an unknown name throws UnknownControl from both text() and
        // handle().
        QVERIFY(mainProg->surface().has("startbt"));
        QVERIFY(mainProg->surface().has("COOL28"));
        QVERIFY_THROWS_EXCEPTION(device::UnknownControl, mainProg->surface().text("NoSuchControl"));
        QVERIFY_THROWS_EXCEPTION(device::UnknownControl, mainProg->surface().handle("NoSuchControl"));
        // A handle looked up by the lower-case name writes to the same PV1 panel that the exact
        // name reaches.
        const device::ControlHandle pv = mainProg->surface().handle("pv1");
        mainProg->surface().setText(pv, "7.5");
        QCOMPARE(mainProg->form().control<device::CaptionPanel>("PV1")->caption(), QString("7.5"));
    }

    void everyControlOfTheFormsIsARealWidget() {
        // Every name in the main form's and the COMPORT PROTOCOL dialog's specifications must map
        // to a widget, so lookups by those names find one.
        for (const device::ControlSpec& spec : device::mainForm().controls)
            QVERIFY2(mainProg->surface().has(spec.name), spec.name.c_str());
        auto& dialog = mainProg->secondaryWindows().ComProtocolDlg->surface();
        for (const device::ControlSpec& spec : app::comProtocolForm().controls)
            QVERIFY2(dialog.has(spec.name), spec.name.c_str());
    }

    // The real window against the simulator: a whole scan decoded onto real
    // widgets (a control name the code asks for that the window lacks would
    // throw), and a value typed into a box and Enter ending in the controller.
    void connectedToTheSimulatorItShowsTheControllerAndWritesTypedValues() {
        // Drops the fixture's windows and builds new ones only after the simulator is running, so
        // the new port list can offer COM5.
        mainProg.reset();
        test_support::SimProcess sim(QLX8_SIM, {"--com", "5"});
        mainProg = app::createWindows(1024, 768);
        mainProg->show();
        QVERIFY(mainProg->selectPort(5));
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        device::ControlSurface& window = mainProg->surface();
        // Waits up to 20 s for the version read back from the controller and for the full scan to
        // finish, so the reads below see decoded values.
        QTRY_VERIFY_WITH_TIMEOUT(window.text("Version") == "2.20" && !mainProg->state().link.fullScan, 20000);
        QVERIFY(!window.text("PV1").empty());
        QCOMPARE(window.text("RangeHi1"), std::string("1300.0"));
        QVERIFY(mainProg->statusBar()
                    ->findChild<QLabel*>("StatusConnection")
                    ->text()
                    .startsWith("Connected: COM5"));

        auto* rangeHigh = mainProg->form().control<QLineEdit>("RangeHi1");
        rangeHigh->clear();
        QTest::keyClicks(rangeHigh, "1250.5");
        // The box refuses the digit after the point, so typing stops at "1250."; the plain "1250"
        // is then set directly before Enter.
        QCOMPARE(rangeHigh->text(), QString("1250."));
        rangeHigh->setText("1250");
        QTest::keyClick(rangeHigh, Qt::Key_Return);
        // The register holds tenths: 1250 arrives as 12500, polled through the simulator's control
        // command for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(sim.control("get 0x4710"), std::string("ok 12500"), 10000);

        // The box is then rewritten from the controller with one decimal.
        QTRY_COMPARE_WITH_TIMEOUT(rangeHigh->text(), QString("1250.0"), 10000);

        // A refused entry is marked and explained until Esc puts back the value read.
        auto* traffic = mainProg->statusBar()->findChild<device::FittingLabel*>("StatusTraffic");
        rangeHigh->setText("9999.9"); // beyond what the register holds
        QTest::keyClick(rangeHigh, Qt::Key_Return);
        // The status message names the field and quotes the refused text.
        const QString named = "Range high of channel 1: \"9999.9\"";
        QVERIFY2(traffic->text().contains(named), qPrintable(traffic->text()));
        QCOMPARE(window.color("RangeHi1"), device::kRefusedEntry);
        QTest::keyClick(rangeHigh, Qt::Key_Escape);
        // Esc restores the last value read, 1250.0, together with the white background, and the
        // message about the field goes away.
        QCOMPARE(rangeHigh->text(), QString("1250.0"));
        QCOMPARE(window.color("RangeHi1"), device::kWhite);
        QVERIFY2(!traffic->text().contains(named), qPrintable(traffic->text()));
        mainProg->close();
    }

    // A value read while the user types in a box leaves the typed text alone; after Enter the
    // box shows what the controller took.
    void aReadLeavesTheBoxTheUserTypesIn() {
        // As above, new windows are made after the simulator starts; this time the window is also
        // activated and waited on, so the box can take keyboard focus.
        mainProg.reset();
        test_support::SimProcess sim(QLX8_SIM, {"--com", "5"});
        mainProg = app::createWindows(1024, 768);
        mainProg->show();
        mainProg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainProg.get()));
        QVERIFY(mainProg->selectPort(5));
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        device::ControlSurface& window = mainProg->surface();
        QTRY_VERIFY_WITH_TIMEOUT(window.text("Version") == "2.20" && !mainProg->state().link.fullScan, 20000);

        auto* rangeHigh = mainProg->form().control<QLineEdit>("RangeHi2");
        rangeHigh->setFocus();
        rangeHigh->selectAll();
        // The typed 77 replaces the selected text and is left unsent while the box keeps focus.
        QTest::keyClicks(rangeHigh, "77");
        // Changed on the controller's front panel: the controller asks for a re-read.
        QCOMPARE(sim.control("set 0x4712 5000"), std::string("ok"));
        // RangeHi3 taking 500.0 (5000 in tenths) shows the re-read has landed, yet RangeHi2 still
        // holds the user's 77.
        QTRY_COMPARE_WITH_TIMEOUT(window.text("RangeHi3"), std::string("500.0"), 10000);
        QCOMPARE(rangeHigh->text(), QString("77"));

        QTest::keyClick(rangeHigh, Qt::Key_Return);
        // Enter sends 770 to the register after 0x4710, and the box then shows 77.0 as read back.
        QTRY_COMPARE_WITH_TIMEOUT(sim.control("get 0x4711"), std::string("ok 770"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rangeHigh->text(), QString("77.0"), 10000);
        mainProg->close();
    }

    // RTU frames carry 8 data bits: unchecking ASCII shows and locks 8 bits, before Connect or
    // while connected, and the status bar reports the line the port runs.
    void rtuUsesEightDataBits_data() {
        QTest::addColumn<bool>("connectFirst");
        QTest::newRow("chosen before Connect") << false;
        QTest::newRow("switched while connected") << true;
    }
    void rtuUsesEightDataBits() {
        // With connectFirst the ASCII box is cleared on a live link; otherwise it is cleared first
        // and Connect is pressed afterwards.
        QFETCH(bool, connectFirst);
        mainProg->show();
        QVERIFY(mainProg->selectPort(3));
        auto* ascii = mainProg->form().control<QCheckBox>("ComProtocol");
        auto* dataLength = mainProg->form().control<QComboBox>("ComDataLen");
        auto* startButton = mainProg->form().control<QPushButton>("StartBt");
        // The form starts in ASCII with 7 data bits.
        QVERIFY(ascii->isChecked());
        QCOMPARE(dataLength->currentText(), QString("7 bits"));
        if (connectFirst)
            QTest::mouseClick(startButton, Qt::LeftButton);

        QTest::mouseClick(ascii, Qt::LeftButton);
        QVERIFY(!ascii->isChecked());
        // Clearing ASCII forces 8 bits and disables the data-length box, so RTU cannot be set back
        // to 7.
        QCOMPARE(dataLength->currentText(), QString("8 bits"));
        QVERIFY(!dataLength->isEnabled());
        if (!connectFirst)
            QTest::mouseClick(startButton, Qt::LeftButton);
        QVERIFY(mainProg->state().link.connected);
        // The open port runs 8 data bits, and the status bar shows 9600 baud, 8 data bits, even
        // parity, one stop bit, RTU, station 1.
        QCOMPARE(mainProg->SerialPort1().dataBits(), std::uint16_t(8));
        QCOMPARE(mainProg->statusBar()->findChild<QLabel*>("StatusConnection")->text(),
                 QString("Connected: COM3 9600 8E1 RTU, address 1"));

        // Checking ASCII again frees the box but keeps 8 bits until the user changes it.
        QTest::mouseClick(ascii, Qt::LeftButton);
        QVERIFY(dataLength->isEnabled());
        QCOMPARE(dataLength->currentText(), QString("8 bits"));
        mainProg->close();
    }

    void commSetupDoesNothingBeforeConnect() {
        // Before a connection, the Comm Setup button leaves the protocol dialog hidden.
        QTest::mouseClick(mainProg->form().control<QPushButton>("CommSetupBt"), Qt::LeftButton);
        QVERIFY(mainProg->secondaryWindows().ComProtocolDlg->isHidden());
    }

    void programSetupShowsTheEditor() {
        mainProg->show();
        QTest::mouseClick(mainProg->form().control<QPushButton>("ProgramBt"), Qt::LeftButton);
        QVERIFY(mainProg->secondaryWindows().Prog->isVisible());
    }

    void secretSetupSwapsTheButtonForThePasswordBox() {
        mainProg->show();
        // The password box takes the place of the Secret Setup button.
        QTest::mouseClick(mainProg->form().control<QPushButton>("SecretSetupBt"), Qt::LeftButton);
        QVERIFY(mainProg->surface().visible("LockPassword"));
        QVERIFY(!mainProg->surface().visible("SecretSetupBt"));
    }

    void doubleClickOnTheVersionOpensThePasswordPanel() {
        mainProg->show();
        // Double-clicking Version hides its panel and shows the password panel.
        QTest::mouseDClick(mainProg->form().control<QLineEdit>("Version"), Qt::LeftButton);
        QVERIFY(mainProg->surface().visible("PasswordPL"));
        QVERIFY(!mainProg->surface().visible("VersionPL"));
    }

    // Each connection box changed through the window while connected: the next request is built
    // with the new station or framing; a new baud rate waits for the next Connect, so the answer's
    // time-out stays the one of the line the port runs.
    void aConnectionBoxChangedWhileConnectedRulesTheNextRequest_data() {
        // rtu starts both the simulator and the window in RTU; box names the control that is
        // changed; the last three columns describe the first request built after the change.
        QTest::addColumn<bool>("rtu");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("station");
        QTest::addColumn<bool>("rtuRequest");
        QTest::addColumn<int>("responseTicks");
        // Rows expect 36 ticks for an ASCII request and 1 for an RTU one. The baud row keeps 1
        // because the new rate applies only at the next Connect.
        QTest::newRow("Addr one up") << false << "ComAddr" << 2 << false << 36;
        QTest::newRow("ASCII cleared") << false << "ComProtocol" << 1 << true << 1;
        QTest::newRow("baud one down, to 4800") << true << "ComBaudrate" << 1 << true << 1;
    }
    void aConnectionBoxChangedWhileConnectedRulesTheNextRequest() {
        QFETCH(bool, rtu);
        QFETCH(QString, box);
        QFETCH(int, station);
        QFETCH(bool, rtuRequest);
        QFETCH(int, responseTicks);
        mainProg.reset();
        std::vector<std::string> args{"--com", "5"};
        if (rtu)
            args.insert(args.end(), {"--mode", "rtu"});
        test_support::SimProcess sim(QLX8_SIM, args);
        mainProg = app::createWindows(1024, 768);
        mainProg->show();
        QVERIFY(mainProg->selectPort(5));
        // For RTU the window must match the simulator, so ASCII is cleared and the second
        // data-length entry is chosen before Connect.
        if (rtu) {
            mainProg->form().control<QCheckBox>("ComProtocol")->setChecked(false);
            mainProg->form().control<QComboBox>("ComDataLen")->setCurrentIndex(1);
        }
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        modbus::TransactionEngine& engine = mainProg->controller().engine();
        // Waits for a first answer, so the change below happens on a working link.
        QTRY_VERIFY_WITH_TIMEOUT(engine.counters().answers > 0, 10000);

        QWidget* control = mainProg->surface().widget(box.toStdString());
        // ComProtocol is a check box and is clicked. The other boxes are stepped with Key_Up: the
        // address goes one up and the baud rate one down.
        if (box == "ComProtocol") {
            QTest::mouseClick(control, Qt::LeftButton);
        } else {
            control->setFocus();
            QTest::keyClick(control, Qt::Key_Up);
        }
        // The observer is added only after the change, so the first request it records is one
        // built from the new setting.
        SentRequests requests(mainProg->state().link);
        engine.addObserver(&requests);
        QTRY_VERIFY_WITH_TIMEOUT(!requests.sent.empty(), 10000);
        // Removed before it goes out of scope, so the engine is left without a pointer to it.
        engine.removeObserver(&requests);
        QCOMPARE(requests.sent.front().station, station);
        QCOMPARE(requests.sent.front().mode == modbus::Mode::Rtu, rtuRequest);
        QCOMPARE(requests.sent.front().responseTicks, responseTicks);
        mainProg->close();
    }

    void closingWhileConnectedClosesThePort() {
        mainProg->show();
        int portCloses = 0;
        // Wraps the port's close handler to count calls while still running the window's own
        // handler.
        auto previous = mainProg->SerialPort1().OnPortClose;
        mainProg->SerialPort1().OnPortClose = [&] {
            ++portCloses;
            previous();
        };
        QVERIFY(mainProg->selectPort(3));
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QVERIFY(mainProg->SerialPort1().isOpen());
        QVERIFY(mainProg->Timer1().isActive());
        QCOMPARE(mainProg->surface().text("StartBt"), std::string("Disconnect"));
        // Closing the window must close the port exactly once and stop polling.
        mainProg->close();
        QVERIFY(!mainProg->SerialPort1().isOpen());
        QCOMPARE(portCloses, 1);
        // Polling ends with the port: a tick would otherwise send on the closed port and throw.
        QVERIFY(!mainProg->state().link.connected);
        QVERIFY(!mainProg->Timer1().isActive());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
