#include "app/start_up.h"
#include "device/form_widgets.h"
#include "program_editor/program_file.h"
#include "tests/support/pty_pair.h"
#include "tests/support/sim_process.h"
#include "tests/ui/main_window_on_pty.h"
#include "traffic/traffic_log.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <fstream>

using namespace qlx8;

namespace {

// Gives `control` the focus, once its window has become the active one.
bool focusOn(QWidget* control) {
    return QTest::qWaitFor([control] {
        control->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == control;
    });
}

// The controls Tab reaches from `start`, in order, once round the window.
QList<QWidget*> tabChain(QWidget* start) {
    if (!focusOn(start))
        return {};
    QList<QWidget*> reached{start};
    for (int i = 0; i < 3000; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || now == start)
            break;
        reached << now;
    }
    return reached;
}

// Presses `key` on the focused control, holds it long enough to repeat once, and lets it go.
void pressAndHold(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    const QString text = key == Qt::Key_Space ? QString(" ") : QString("\r");
    for (bool repeat : {false, true}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text, repeat);
        QApplication::sendEvent(focused, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(focused, &release);
}

// Shows `window` as the active one.
bool activate(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace

class KeyboardTest : public QObject, test_support::MainWindowOnPty {
    Q_OBJECT

    QTemporaryDir settings;
    QTemporaryDir files;

    const app::SecondaryWindows& windows() const { return mainProg->secondaryWindows(); }

    // Loads a table into the editor through its "Read File", so that every button works.
    void loadProgram() {
        model::ProgramData program;
        const std::vector<int> numbers = program_editor::fileNumbers(program, 0);
        const auto file = std::filesystem::path(files.path().toStdString()) / "load.txt";
        std::ofstream out(file, std::ios::binary);
        for (int line = 0; line < 20; ++line)
            out << program_editor::fileLine(numbers, line) << "\r\n";
        out.close();
        windows().Prog->dialogs().chooseOpenFile = [file] { return file; };
        windows().Prog->dialogs().message = [](const std::string&) {};
        windows().Prog->control<QPushButton>("ReadFBt")->click();
    }

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid() && files.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }
    void init() { openWindows(); }
    void cleanup() { closeWindows(); }

    // Against the simulator: Tab reaches a button of each panel, and Space or Enter on it sends
    // one write, which the controller confirms, a held key included; the wheel sends none.
    void panelButtonsTakeTheFocusAndWriteOncePerKey() {
        mainProg.reset();
        test_support::SimProcess sim(QLX8_SIM, {"--com", "5"});
        mainProg = app::createWindows(1024, 768);
        QVERIFY(activate(mainProg.get()));
        QVERIFY(mainProg->selectPort(5));
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            mainProg->surface().text("Version") == "2.20" && !mainProg->state().link.fullScan, 20000);
        traffic::TrafficLog traffic;
        mainProg->controller().engine().addObserver(&traffic);

        // The auto-tune button shows under PID only: it goes before the control method changes.
        const std::pair<const char*, Qt::Key> presses[] = {
            {"RUN1", Qt::Key_Space},     {"AT1", Qt::Key_Return}, {"MAN1", Qt::Key_Return},
            {"COOL1", Qt::Key_Enter},    {"ALM1", Qt::Key_Space}, {"DEGF", Qt::Key_Space},
            {"Ch2EnPL", Qt::Key_Return},
        };
        for (const auto& [name, key] : presses) {
            auto* button = mainProg->form().control<device::PanelButton>(name);
            // A button takes no focus while the value it shows is not current.
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
            QVERIFY2(tabChain(mainProg->form().control<QPushButton>("StartBt")).contains(button), name);
            QSignalSpy clicks(button, &device::PanelButton::clicked);
            traffic.clear();
            QVERIFY(focusOn(button));
            // The wheel over the focused button writes nothing.
            const QPointF middle = QRectF(button->rect()).center();
            QWheelEvent wheel(middle, button->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(button, &wheel);
            QCOMPARE(clicks.count(), 0);
            pressAndHold(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QCOMPARE(clicks.count(), 1);
            // The scan goes on past the write's answer.
            QTRY_VERIFY_WITH_TIMEOUT(traffic.counters().answers > 3, 10000);
            int writes = 0;
            for (std::size_t i = 0; i < traffic.ring().size(); ++i) {
                const traffic::TrafficRecord& record = traffic.ring().at(i);
                if (record.write) {
                    ++writes;
                    QCOMPARE(record.outcome, modbus::TransactionOutcome::Answer);
                }
            }
            QVERIFY2(writes == 1, name);
        }
        mainProg->controller().engine().removeObserver(&traffic);

        // Enter on the firmware version opens the password box, as a double click does.
        QVERIFY(focusOn(mainProg->surface().widget("Version")));
        pressAndHold(Qt::Key_Return);
        QVERIFY(mainProg->surface().visible("PasswordPL"));
        QCOMPARE(QApplication::focusWidget(), mainProg->surface().widget("Password"));
        mainProg->close();
    }

    // Enter on a focused button presses it once, as Space and a click do.
    void enterPressesTheFocusedButton() {
        windows().Traffic->log().add({});
        QVERIFY(activate(windows().Traffic));
        QVERIFY(focusOn(windows().Traffic->findChild<QPushButton*>("ClearBt")));
        pressAndHold(Qt::Key_Return);
        QVERIFY(windows().Traffic->log().ring().empty());

        QVERIFY(activate(mainProg.get()));
        QVERIFY(focusOn(mainProg->form().control<QPushButton>("ProgramBt")));
        pressAndHold(Qt::Key_Return);
        QVERIFY(windows().Prog->isVisible());

        QVERIFY(activate(mainProg.get()));
        QVERIFY(mainProg->selectPort(3));
        QVERIFY(focusOn(mainProg->form().control<QPushButton>("StartBt")));
        pressAndHold(Qt::Key_Return); // once, or the held key would connect and disconnect again
        QVERIFY(mainProg->state().link.connected);
        mainProg->close();
    }

    // In the ramp/soak editor Tab goes from the grid's last cell to the buttons, and Enter on a
    // cell chooses it for the edit page as a click does.
    void tabLeavesTheProgramGridForTheButtons() {
        program_editor::TProg* prog = windows().Prog;
        QVERIFY(activate(prog));
        loadProgram();
        QTableWidget* grid = prog->ProgTable();
        QVERIFY(focusOn(grid));
        grid->setCurrentCell(grid->rowCount() - 1, grid->columnCount() - 1);
        QList<QString> reached;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached, (QList<QString>{"ReadSBt", "ReadFBt", "SaveFBt", "WrBt", "EditPBt", "RetBt"}));

        QVERIFY(focusOn(prog->control<QPushButton>("EditPBt")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(prog->surface().visible("EditBox"));
        QVERIFY(focusOn(grid));
        grid->setCurrentCell(1, 1);
        QTest::keyClick(grid, Qt::Key_Down); // the first set value
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), prog->surface().widget("SPEdit"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), "123");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY2(grid->item(2, 1)->text().startsWith("123"), qPrintable(grid->item(2, 1)->text()));
    }

    // Esc closes each secondary window, whichever of its controls has the focus.
    void escapeClosesEachSecondaryWindow() {
        mainProg->show();
        QVERIFY(mainProg->selectPort(3));
        mainProg->StartBtClick(); // Comm. Setup opens only while connected
        const std::pair<QWidget*, std::function<void()>> opened[] = {
            {windows().ComProtocolDlg, [this] { mainProg->CommSetupBtClick(); }},
            {windows().Prog, [this] { mainProg->ProgramBtClick(); }},
            {windows().TUNE, [this] { windows().TUNE->show(); }},
            {windows().SECRET, [this] { windows().SECRET->show(); }},
            {windows().Trend, [this] { mainProg->TrendBtClick(); }},
            {windows().Traffic, [this] { mainProg->TrafficBtClick(); }},
            {windows().Bus, [this] { mainProg->BusBtClick(); }},
        };
        for (const auto& [window, open] : opened) {
            open();
            QVERIFY(activate(window));
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused != nullptr ? focused : window, Qt::Key_Escape);
            QVERIFY2(window->isHidden(), qPrintable(window->objectName()));
        }
        mainProg->close();
    }

    // Esc over typed text first puts back what the box showed, as in the main window; the next
    // Esc closes the window.
    void escapeFirstPutsBackTypedText_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::newRow("tune value") << "TUNE"
                                    << "TCAGain";
        QTest::newRow("secret change") << "SECRET"
                                       << "ChangeSecret";
        QTest::newRow("program set value") << "Prog"
                                           << "SPEdit";
    }
    void escapeFirstPutsBackTypedText() {
        QFETCH(QString, window);
        QFETCH(QString, box);
        auto* form = mainProg->findChild<device::FormWindow*>(window);
        QVERIFY(form != nullptr);
        QVERIFY(activate(form));
        if (window == "Prog") {
            loadProgram();
            form->control<QPushButton>("EditPBt")->click();
            windows().Prog->editor().ProgTableClick(1, 2); // a set value
        }
        auto* edit = form->control<QLineEdit>(box.toStdString());
        form->surface().setText(box.toStdString(), "12.5");
        QVERIFY(focusOn(edit));
        QTest::keyClicks(edit, "9");
        QVERIFY(edit->text() != QString("12.5"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), QString("12.5"));
        QVERIFY(form->isVisible());
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(form->isHidden());
    }

    // The shortcuts of the main window do what their buttons do, also while the focus is in an
    // edit box, and the tool tips name them.
    void mainWindowShortcutsPressTheirButtons() {
        QVERIFY(activate(mainProg.get()));
        QVERIFY(mainProg->selectPort(3));
        QWidget* typing = mainProg->surface().widget("ComAddr");
        const auto press = [typing](QKeyCombination keys) {
            QVERIFY(focusOn(typing));
            QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
        };
        QVERIFY(mainProg->form().control<QPushButton>("StartBt")->toolTip().contains("F3"));
        for (bool connected : {true, false, true}) {
            press(QKeyCombination(Qt::Key_F3));
            QCOMPARE(mainProg->state().link.connected, connected);
        }
        const std::tuple<const char*, QKeyCombination, QWidget*> opens[] = {
            {"CommSetupBt", Qt::ControlModifier | Qt::Key_Comma, windows().ComProtocolDlg},
            {"ProgramBt", Qt::ControlModifier | Qt::Key_P, windows().Prog},
            {"TrendBt", Qt::ControlModifier | Qt::Key_T, windows().Trend},
            {"TrafficBt", Qt::ControlModifier | Qt::Key_M, windows().Traffic},
            {"BusBt", Qt::ControlModifier | Qt::Key_B, windows().Bus},
        };
        for (const auto& [button, keys, window] : opens) {
            const QString named = QKeySequence(keys).toString(QKeySequence::NativeText);
            QVERIFY2(mainProg->form().control<QPushButton>(button)->toolTip().contains(named), button);
            QVERIFY(activate(mainProg.get()));
            press(keys);
            QVERIFY2(window->isVisible(), button);
            QTRY_COMPARE(QApplication::activeWindow(), window); // before the main window is active again
            window->hide();
        }
        // Ctrl+S: "Save settings..." of the settings file menu asks for a file (answered Cancel).
        QVERIFY(activate(mainProg.get()));
        QString asked;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&asked] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                asked = dialog->windowTitle();
                dialog->close();
            }
        });
        answer.start(10);
        press(Qt::ControlModifier | Qt::Key_S);
        answer.stop();
        QCOMPARE(asked, QString("Save settings"));

        QVERIFY(activate(mainProg.get()));
        press(Qt::ControlModifier | Qt::Key_Q);
        QVERIFY(mainProg->isHidden());
    }

    // Ctrl+O and Ctrl+S in the ramp/soak editor read and save a file.
    void editorShortcutsReadAndSaveFiles() {
        program_editor::TProg* prog = windows().Prog;
        QVERIFY(activate(prog));
        int opened = 0;
        int saved = 0;
        loadProgram();
        prog->dialogs().chooseOpenFile = [&opened] {
            ++opened;
            return std::nullopt;
        };
        prog->dialogs().chooseSaveFile = [&saved] {
            ++saved;
            return std::nullopt;
        };
        QTest::keyClick(prog, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(opened, 1);
        QTest::keyClick(prog, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(saved, 1);
        QCOMPARE(opened, 1);
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
