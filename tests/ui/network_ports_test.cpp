/*
 * Exercises the port box's network entries and the two dialogs it opens: one adds a network
 * address, the other holds per-port settings with RS-485 delays. The box lists COM ports first,
 * then saved network ports, then the two dialog entries. Only a choice in the open list opens a
 * dialog, and choose() makes that choice with Enter. Saved ports go to a file under the temporary
 * configuration directory; savedFile() reads it back, and closing and reopening the windows
 * reloads it. A polling timer answers modal message boxes, and loopback sockets give one endpoint
 * that accepts and one that refuses.
 */
#include "app/start_up.h"
#include "app/t_network_port_dlg.h"
#include "app/t_port_settings_dlg.h"
#include "line/saved_ports.h"
#include "tests/ui/main_window_on_pty.h"
#include "tests/ui/wheel_notch.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qlx8;

namespace {

// A TCP socket on the loopback address, bound to a port of its own; listening or not (then
// connecting to it is refused).
class LoopbackSocket {
public:
    // Binding the zeroed address's port 0 lets the system pick a free port, which getsockname()
    // reads back. A socket that is bound but not listening makes connections to that port be
    // refused.
    explicit LoopbackSocket(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            (listening && ::listen(fd_, 1) != 0))
            throw std::runtime_error("cannot bind a loopback socket");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { ::close(fd_); }
    // Not copyable, so the descriptor has one owner and is closed once.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

} // namespace

class NetworkPortsTest : public QObject, test_support::MainWindowOnPty {
    Q_OBJECT

    QTemporaryDir settings;

    QComboBox* portBox() { return mainProg->form().control<QComboBox>("ComPort"); }
    QString status() { return mainProg->statusBar()->findChild<QLabel*>("StatusConnection")->text(); }
    // Chooses the entry in the box's open list, with Enter.
    void choose(const QString& text) {
        const int index = portBox()->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        // Goes through the open list because keys and the wheel on the closed box never open a
        // dialog.
        portBox()->showPopup();
        QAbstractItemView* list = portBox()->view();
        list->setCurrentIndex(list->model()->index(index, 0));
        QTest::keyClick(list, Qt::Key_Return);
    }
    // The dialog an entry opened (one closed before may wait to be deleted).
    template <typename Dialog>
    Dialog* openDialog() {
        for (Dialog* dialog : mainProg->findChildren<Dialog*>())
            if (dialog->isVisible())
                return dialog;
        // nullptr when no dialog of that type is visible, which the tests use to show that none
        // was opened.
        return nullptr;
    }
    void addThroughTheDialog(int kind, const QString& host, const QString& port) {
        choose(app::kAddNetworkPortText);
        auto* dialog = openDialog<app::TNetworkPortDlg>();
        QVERIFY(dialog != nullptr);
        dialog->findChild<QComboBox*>("KindBox")->setCurrentIndex(kind);
        dialog->findChild<QLineEdit*>("HostEdit")->setText(host);
        dialog->findChild<QLineEdit*>("PortEdit")->setText(port);
        dialog->findChild<QPushButton*>("OkBt")->click();
        // OK must close the dialog, so the address given has to parse.
        QVERIFY(!dialog->isVisible());
    }
    std::string savedFile() const {
        QFile file(settings.path() + "/qlx8-setup/" + line::kSavedPortsFileName);
        // An empty string when the file is missing, the same result as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }
    void init() {
        // Starts each test with no saved ports, since the same temporary directory serves the
        // whole run.
        QFile::remove(settings.path() + "/qlx8-setup/" + line::kSavedPortsFileName);
        openWindows();
        mainProg->show();
    }
    void cleanup() { closeWindows(); }

    void theDialogTakesOnlyAnAddressThatParses_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        // An outcome containing "://" marks an accepted address; otherwise it holds words that the
        // problem label must contain.
        QTest::addColumn<QString>("outcome"); // the address taken, or words of the problem shown
        QTest::newRow("raw") << 0 << "127.0.0.1"
                             << "4001"
                             << "tcp://127.0.0.1:4001";
        QTest::newRow("rfc2217 IPv6") << 1 << "::1"
                                      << "4002"
                                      << "rfc2217://[::1]:4002";
        QTest::newRow("modbus tcp fills 502") << 2 << "gateway"
                                              << ""
                                              << "modbus-tcp://gateway:502";
        // A host of a single space counts as missing.
        QTest::newRow("no host") << 0 << " "
                                 << "4001"
                                 << "the host is missing";
        QTest::newRow("no port") << 1 << "h"
                                 << ""
                                 << "needs its TCP port";
        // 65536 is one past the largest TCP port.
        QTest::newRow("port out of range") << 0 << "h"
                                           << "65536"
                                           << "\"65536\" is no TCP port";
        QTest::newRow("not a host") << 0 << "a b"
                                    << "1"
                                    << "is no host name";
    }
    void theDialogTakesOnlyAnAddressThatParses() {
        QFETCH(int, kind);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, outcome);
        // A dialog of its own, parented to the main window, used without the port box.
        app::TNetworkPortDlg dialog(mainProg.get());
        dialog.open();
        dialog.findChild<QLineEdit*>("HostEdit")->setText(host);
        dialog.findChild<QComboBox*>("KindBox")->setCurrentIndex(kind);
        // An empty port is left as the dialog sets it, so the Modbus TCP row checks the filled-in
        // 502.
        if (!port.isEmpty())
            dialog.findChild<QLineEdit*>("PortEdit")->setText(port);
        dialog.findChild<QPushButton*>("OkBt")->click();
        // An accepted address ends the dialog with Accepted and prints in its full form, with IPv6
        // hosts in brackets; a refused one leaves the dialog open with no address.
        if (outcome.contains("://")) {
            QVERIFY(dialog.address().has_value());
            QCOMPARE(QString::fromStdString(serial::networkAddressText(*dialog.address())), outcome);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QVERIFY(!dialog.address().has_value());
            QVERIFY(dialog.isVisible());
            const QString shown = dialog.findChild<QLabel*>("ProblemLabel")->text();
            QVERIFY2(shown.contains(outcome), qPrintable(shown));
        }
    }

    void anAddedPortIsListedSelectedKeptAndRemoved() {
        addThroughTheDialog(0, "127.0.0.1", "4001");
        QCOMPARE(portBox()->currentText(), QString("tcp://127.0.0.1:4001"));
        // The COM ports come first (the machine's own UARTs may be listed besides the pty).
        QCOMPARE(portBox()->currentIndex(), mainProg->state().portCount);
        // The add entry is second to last, so the new port went in before the two dialog entries.
        QCOMPARE(portBox()->itemText(portBox()->count() - 2), QString(app::kAddNetworkPortText));
        // The device server keeps its own line: the line boxes set nothing and say so.
        for (const char* box : {"ComBaudrate", "ComParity", "ComDataLen", "ComStopBit"}) {
            // The device server keeps its own line, so each line box is disabled and its tooltip
            // names the address.
            QVERIFY2(!mainProg->surface().enabled(box), box);
            QVERIFY2(mainProg->surface().widget(box)->toolTip().contains("tcp://127.0.0.1:4001"), box);
        }
        // A second port, Modbus TCP on ::1 with its default 502; the file lists both in the order
        // they were added.
        addThroughTheDialog(2, "::1", "");
        QCOMPARE(savedFile(), std::string("tcp://127.0.0.1:4001\nmodbus-tcp://[::1]:502\n"));

        // Reopening reloads the saved list, and the network port sits after COM3, hence an index
        // above 0.
        closeWindows();
        openWindows();
        QVERIFY(portBox()->findText("tcp://127.0.0.1:4001") > 0);
        portBox()->setCurrentIndex(portBox()->findText("COM3"));
        // Selecting COM3 enables the line boxes again.
        QVERIFY(mainProg->surface().enabled("ComBaudrate"));
        portBox()->setCurrentIndex(portBox()->findText("tcp://127.0.0.1:4001"));

        // Choosing the settings entry opens the dialog for the current port and leaves the box on
        // that port.
        choose(app::kPortSettingsText);
        QCOMPARE(portBox()->currentText(), QString("tcp://127.0.0.1:4001"));
        auto* dialog = openDialog<app::TPortSettingsDlg>();
        QVERIFY(dialog != nullptr);
        // RS-485 is not offered for a network port.
        QVERIFY(!dialog->findChild<QCheckBox*>("Rs485Box")->isEnabled());
        // Remove drops the port from the box and from the file, leaving only the Modbus TCP line.
        dialog->findChild<QPushButton*>("RemoveBt")->click();
        QCOMPARE(portBox()->findText("tcp://127.0.0.1:4001"), -1);
        QCOMPARE(portBox()->currentIndex(), 0); // the removed port's place goes to the first port
        QCOMPARE(savedFile(), std::string("modbus-tcp://[::1]:502\n"));
    }

    // Keys and the wheel on the closed box move among the ports and stop at the last: they never
    // open a dialog. Only a choice in the open list does.
    void keysAndTheWheelStopAtTheLastPort_data() {
        QTest::addColumn<QString>("move"); // on the focused box, from its last port
        QTest::newRow("wheel") << "wheel";
        QTest::newRow("down") << "down";
        QTest::newRow("page down") << "page down";
        QTest::newRow("end") << "end";
        QTest::newRow("typed A") << "A";
        QTest::newRow("typed P") << "P";
    }
    void keysAndTheWheelStopAtTheLastPort() {
        QFETCH(QString, move);
        addThroughTheDialog(0, "127.0.0.1", "4001");
        mainProg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mainProg.get()));
        QComboBox* box = portBox();
        const int last = box->findText("tcp://127.0.0.1:4001");
        // The added port is the last port, with the two dialog entries after it.
        QCOMPARE(last, box->count() - 3);
        box->setCurrentIndex(last);
        // Focus with an active window, so key and wheel events reach the box.
        box->setFocus(Qt::TabFocusReason);
        QVERIFY(box->hasFocus());
        // Two moves each time, so a move from a port where the box has already stopped is checked
        // as well as the first.
        for (int turn = 0; turn < 2; ++turn) {
            if (move == "wheel")
                test_support::turnWheelNotch(box, -120);
            else if (move == "down")
                QTest::keyClick(box, Qt::Key_Down);
            else if (move == "page down")
                QTest::keyClick(box, Qt::Key_PageDown);
            else if (move == "end")
                QTest::keyClick(box, Qt::Key_End);
            else
                QTest::keyClicks(box, move);
            QCOMPARE(box->currentIndex(), last);
            QCOMPARE(openDialog<app::TNetworkPortDlg>(), nullptr);
            QCOMPARE(openDialog<app::TPortSettingsDlg>(), nullptr);
        }
        // Moving up still works, so the box stopped at the boundary rather than getting stuck.
        QTest::keyClick(box, Qt::Key_Up);
        QCOMPARE(box->currentIndex(), last - 1);
    }

    void aChoiceInTheOpenListOpensTheDialog_data() {
        QTest::addColumn<QString>("choice");
        QTest::newRow("click") << "click";
        QTest::newRow("enter") << "enter";
    }
    void aChoiceInTheOpenListOpensTheDialog() {
        QFETCH(QString, choice);
        QComboBox* box = portBox();
        // COM3 is made current first, so the last check shows that choosing a dialog entry leaves
        // the selection alone.
        box->setCurrentIndex(box->findText("COM3"));
        box->showPopup();
        QAbstractItemView* list = box->view();
        const QModelIndex entry = list->model()->index(box->findText(app::kAddNetworkPortText), 0);
        list->setCurrentIndex(entry);
        // A click on the entry's centre and Enter on it both open the add dialog.
        if (choice == "click")
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
        else
            QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(openDialog<app::TNetworkPortDlg>() != nullptr);
        QCOMPARE(box->currentText(), QString("COM3"));
    }

    void aLocalPortKeepsItsRs485Settings() {
        portBox()->setCurrentIndex(portBox()->findText("COM3"));
        choose(app::kPortSettingsText);
        auto* dialog = openDialog<app::TPortSettingsDlg>();
        QVERIFY(dialog != nullptr);
        // The delay boxes stay disabled until RS-485 is checked.
        QVERIFY(!dialog->findChild<QSpinBox*>("DelayBeforeBox")->isEnabled());
        dialog->findChild<QCheckBox*>("Rs485Box")->setChecked(true);
        dialog->findChild<QSpinBox*>("DelayBeforeBox")->setValue(5);
        dialog->findChild<QSpinBox*>("DelayAfterBox")->setValue(1);
        dialog->findChild<QPushButton*>("OkBt")->click();
        // Saved as one line: rs485, the port name, then the delay before and the delay after.
        QCOMPARE(savedFile(), std::string("rs485 COM3 5 1\n"));

        // Reopening shows the settings read back from the file.
        closeWindows();
        openWindows();
        portBox()->setCurrentIndex(portBox()->findText("COM3"));
        choose(app::kPortSettingsText);
        dialog = openDialog<app::TPortSettingsDlg>();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->findChild<QCheckBox*>("Rs485Box")->isChecked());
        QCOMPARE(dialog->findChild<QSpinBox*>("DelayBeforeBox")->value(), 5);
        QCOMPARE(dialog->findChild<QSpinBox*>("DelayAfterBox")->value(), 1);
        // Clearing RS-485 removes the line, leaving nothing saved.
        dialog->findChild<QCheckBox*>("Rs485Box")->setChecked(false);
        dialog->findChild<QPushButton*>("OkBt")->click();
        QCOMPARE(savedFile(), std::string());
    }

    void aDamagedListKeepsItsGoodPortsAndSaysWhatIsWrong() {
        // The windows are closed first, so the damaged file is in place before they read it.
        closeWindows();
        QDir().mkpath(settings.path() + "/qlx8-setup");
        QFile file(settings.path() + "/qlx8-setup/" + line::kSavedPortsFileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("tcp://127.0.0.1:4001\nudp://127.0.0.1:9\n");
        file.close();
        QStringList boxTexts;
        QTimer boxWatch;
        // Every 10 ms the timer checks for a modal message box, records its text and accepts it,
        // so the box cannot hold the test up.
        connect(&boxWatch, &QTimer::timeout, this, [&boxTexts] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxTexts << box->text();
                box->accept();
            }
        });
        boxWatch.start(10);
        openWindows();
        mainProg->show();
        QTRY_COMPARE(boxTexts.size(), 1);
        QVERIFY2(boxTexts.front().contains("line 2: \"udp://127.0.0.1:9\" is kept but not used"),
                 qPrintable(boxTexts.front()));
        QVERIFY(portBox()->findText("tcp://127.0.0.1:4001") >= 0);
        QCOMPARE(portBox()->findText("udp://127.0.0.1:9"), -1);
        addThroughTheDialog(1, "127.0.0.1", "4002");
        // Writing back keeps the unused line after the usable ports, the new one included.
        QCOMPARE(savedFile(),
                 std::string("tcp://127.0.0.1:4001\nrfc2217://127.0.0.1:4002\nudp://127.0.0.1:9\n"));
    }

    // A pseudo-terminal's driver has no RS-485 mode: Connect names the refusal and stays
    // disconnected.
    void aDriverThatRefusesRs485IsNamed() {
        portBox()->setCurrentIndex(portBox()->findText("COM3"));
        // Turns RS-485 on for COM3 with 1 ms delays, set directly instead of through the dialog.
        mainProg->portBox().setRs485(3, {true, std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
        QStringList boxTexts;
        QTimer boxWatch;
        connect(&boxWatch, &QTimer::timeout, this, [&boxTexts] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxTexts << box->text();
                box->accept();
            }
        });
        boxWatch.start(10);
        auto* start = mainProg->form().control<QPushButton>("StartBt");
        // The pseudo-terminal refuses RS-485, so Connect shows a message box, which the watch
        // answers, and the button still reads Connect.
        start->click();
        QTRY_COMPARE(boxTexts.size(), 1);
        QVERIFY2(boxTexts.front().startsWith("COM3 cannot be opened for RS-485\n"),
                 qPrintable(boxTexts.front()));
        QCOMPARE(start->text(), QString("Connect"));
    }

    // The status bar and the port line name the endpoint; a refused connection ends the link as a
    // pulled adapter does, and Connect works again.
    void theStatusNamesTheEndpoint() {
        // One socket that accepts and one that refuses, each on a free port, added below as two
        // raw TCP ports.
        const LoopbackSocket server(true);
        const LoopbackSocket refusing(false);
        const QString reached = "tcp://127.0.0.1:" + QString::number(server.port());
        const QString refused = "tcp://127.0.0.1:" + QString::number(refusing.port());
        addThroughTheDialog(0, "127.0.0.1", QString::number(server.port()));
        addThroughTheDialog(0, "127.0.0.1", QString::number(refusing.port()));
        auto* start = mainProg->form().control<QPushButton>("StartBt");

        portBox()->setCurrentIndex(portBox()->findText(reached));
        start->click();
        // The port line is written as soon as Connect is pressed, before the connection is made.
        QCOMPARE(mainProg->surface().text("ErrMessage"),
                 "Port = " + reached.toStdString() + " (the device server sets the line)");
        // Once the socket accepts, the status names the endpoint and the ASCII framing.
        QTRY_VERIFY_WITH_TIMEOUT(status().contains(reached + " ASCII"), 10000);
        // A second click disconnects.
        start->click();
        QCOMPARE(status(), QString("Disconnected"));

        portBox()->setCurrentIndex(portBox()->findText(refused));
        start->click();
        // The refused connection ends the link and puts the button back to Connect, and the status
        // gives the endpoint and the reason.
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QString("Connect"), 10000);
        QVERIFY2(status().startsWith("Cannot connect to " + refused + ": connection refused"),
                 qPrintable(status()));
        // Connect can be pressed again after the refusal, and it fails the same way.
        start->click();
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QString("Connect"), 10000);
        QVERIFY2(status().startsWith("Cannot connect to " + refused), qPrintable(status()));
    }
};

QTEST_MAIN(NetworkPortsTest)
#include "network_ports_test.moc"
