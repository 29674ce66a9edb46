#include "app/start_up.h"
#include "tests/support/pty_pair.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace qlx8;

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::PtyPort> pty;
    std::unique_ptr<app::TMainProg> mainProg;

private slots:
    void init() {
        pty = std::make_unique<test_support::PtyPort>(3);
        qputenv("QLX8_PORTS_DIR", pty->portsDir().c_str());
        mainProg = app::createWindows(1024, 768);
    }
    void cleanup() {
        mainProg.reset();
        pty.reset();
    }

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
        auto* combo = mainProg->form().control<QComboBox>("ComPort");
        // The machine's own UARTs may be listed too; the pty is linked as COM3.
        const int index = combo->findText("COM3");
        QVERIFY(index >= 0);
        QCOMPARE(int(mainProg->state().portNumbers.at(index)), 3);
        QCOMPARE(combo->count(), mainProg->state().portCount);
        QVERIFY(mainProg->Timer1().isActive());
        QCOMPARE(mainProg->Timer1().interval(), 500);
        QVERIFY(!mainProg->Timer2().isActive());
        QCOMPARE(QString::fromStdString(mainProg->state().indicatorTable[2][7][1]), QString("COOL8"));
    }

    void controlsAreFoundWithoutRegardToCase() {
        QVERIFY(mainProg->surface().has("startbt"));
        QVERIFY(mainProg->surface().has("COOL28"));
        QVERIFY_THROWS_EXCEPTION(device::UnknownControl, mainProg->surface().text("NoSuchControl"));
    }

    void commSetupDoesNothingBeforeConnect() {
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
        QTest::mouseClick(mainProg->form().control<QPushButton>("SecretSetupBt"), Qt::LeftButton);
        QVERIFY(mainProg->surface().visible("LockPassword"));
        QVERIFY(!mainProg->surface().visible("SecretSetupBt"));
    }

    void doubleClickOnTheVersionOpensThePasswordPanel() {
        mainProg->show();
        QTest::mouseDClick(mainProg->form().control<QLineEdit>("Version"), Qt::LeftButton);
        QVERIFY(mainProg->surface().visible("PasswordPL"));
        QVERIFY(!mainProg->surface().visible("VersionPL"));
    }

    void closingWhileConnectedClosesThePort() {
        mainProg->show();
        int portCloses = 0;
        auto previous = mainProg->SerialPort1().OnPortClose;
        mainProg->SerialPort1().OnPortClose = [&] {
            ++portCloses;
            previous();
        };
        QVERIFY(mainProg->selectPort(3));
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QVERIFY(mainProg->SerialPort1().isOpen());
        QCOMPARE(mainProg->surface().text("StartBt"), std::string("Disconnect"));
        mainProg->close();
        QVERIFY(!mainProg->SerialPort1().isOpen());
        QCOMPARE(portCloses, 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
