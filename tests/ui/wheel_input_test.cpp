#include "app/start_up.h"
#include "device/form_window.h"
#include "device/main_form.h"
#include "device/shown_values.h"
#include "tests/support/pty_pair.h"
#include "tests/ui/main_window_on_pty.h"
#include "tests/ui/wheel_notch.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QSpinBox>
#include <QtTest>

using namespace qlx8;

namespace {

// One notch of the mouse wheel over `widget`: combos move to the next item, spin boxes step up.
void turnWheel(QWidget* widget) {
    const bool combo = qobject_cast<QComboBox*>(widget) != nullptr;
    test_support::turnWheelNotch(widget, combo ? -120 : 120);
}

int valueOf(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentIndex();
    return qobject_cast<QSpinBox*>(widget)->value();
}

// Puts the value where the wheel can move it: the first item, the lowest number.
void resetValue(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setCurrentIndex(0);
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        spin->setValue(spin->minimum());
}

bool takesWheel(QWidget* widget) {
    return qobject_cast<QComboBox*>(widget) != nullptr || qobject_cast<QAbstractSpinBox*>(widget) != nullptr;
}

} // namespace

class WheelInputTest : public QObject, test_support::MainWindowOnPty {
    Q_OBJECT

    QTemporaryDir settings;

    // Writes waiting for the controller, of every kind.
    std::size_t queuedWrites() {
        const modbus::LinkState& link = mainProg->state().link;
        return link.writes.size() + (link.pairWriteActive ? 1 : 0) + (link.settingsWordPending ? 1 : 0);
    }

    static void showActive(QWidget* window) {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Every visible combo box and spin box of a window: unfocused, a wheel
    // notch changes nothing; focused (by Tab or a click), it changes the value.
    void checkWheelNeedsFocus(QWidget* window) {
        showActive(window);
        int checked = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!takesWheel(widget) || !widget->isVisible())
                continue;
            const QByteArray name = widget->objectName().toUtf8();
            resetValue(widget);
            widget->clearFocus();
            const int before = valueOf(widget);
            const std::size_t writes = queuedWrites();
            turnWheel(widget);
            QVERIFY2(valueOf(widget) == before, name);
            QVERIFY2(!widget->hasFocus(), name);
            QVERIFY2(queuedWrites() == writes, name);

            widget->setFocus(Qt::TabFocusReason);
            QVERIFY2(widget->hasFocus(), name);
            turnWheel(widget);
            QVERIFY2(valueOf(widget) != before, name);
            ++checked;
        }
        QVERIFY(checked > 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }
    void init() {
        // Two ports, so that the port list has an entry to move to.
        openWindows({3, 4});
    }
    void cleanup() { closeWindows(); }

    // Values are taken only once read from the controller: every one is current here, as after a
    // read.
    void markValuesCurrent() {
        for (const device::ValueControl& control : device::valueControls())
            device::markCurrent(mainProg->surface(), control.name);
    }

    void mainWindowCombosAndSpinBoxesTakeTheWheelOnlyWithFocus() {
        markValuesCurrent();
        checkWheelNeedsFocus(mainProg.get());
    }

    void settingsDialogTakesTheWheelOnlyWithFocus() {
        checkWheelNeedsFocus(mainProg->secondaryWindows().ComProtocolDlg);
    }

    void busOverviewTakesTheWheelOnlyWithFocus() { checkWheelNeedsFocus(mainProg->secondaryWindows().Bus); }

    void programEditorTakesTheWheelOnlyWithFocus() {
        program_editor::TProg* prog = mainProg->secondaryWindows().Prog;
        showActive(prog);
        prog->editor().EditPBtClick();
        prog->editor().ProgTableClick(1, 3); // the hour and minute editors
        checkWheelNeedsFocus(prog);
    }

    // Any window built from a form description gets the same rule.
    void windowsBuiltFromADescriptionTakeTheWheelOnlyWithFocus() {
        device::FormDescription form;
        form.name = "Later";
        form.clientWidth = 300;
        form.clientHeight = 100;
        device::addControl(form, device::ControlKind::Combo, "Pattern", "", {8, 8, 120, 24}).items = {
            "1", "2", "3"};
        device::addControl(form, device::ControlKind::SpinEdit, "Step", "", {140, 8, 60, 24}).maximum = 8;
        device::FormWindow window(form, 1.0);
        checkWheelNeedsFocus(&window);
    }

    // A focused choice is the user's and goes to the controller.
    void aFocusedWheelChoiceIsWritten() {
        markValuesCurrent();
        showActive(mainProg.get());
        auto* input = mainProg->form().control<QComboBox>("Input1");
        input->setCurrentIndex(0);
        input->setFocus(Qt::MouseFocusReason);
        turnWheel(input);
        QCOMPARE(input->currentIndex(), 1);
        QCOMPARE(mainProg->state().link.writes.size(), std::size_t(1));
        QCOMPARE(mainProg->state().link.writes.front()->value, std::uint16_t(1));
    }

    // Decoding and loaded settings set combos, radio groups and spin boxes
    // through the surface: nothing of that goes back to the controller.
    void valuesSetByTheProgramAreNotWritten() {
        mainProg->show();
        device::ControlSurface& window = mainProg->surface();
        for (const device::ControlSpec& spec : device::mainForm().controls) {
            if (spec.kind == device::ControlKind::Combo && spec.items.size() > 1)
                window.setItemIndex(spec.name, static_cast<int>(spec.items.size()) - 1);
        }
        window.setPosition("ComAddr", 17);
        device::ControlSurface& dialog = mainProg->secondaryWindows().ComProtocolDlg->surface();
        dialog.setPosition("ComAddr", 23);
        dialog.setItemIndex("ComBaudRate", 0);
        dialog.setChecked("AsyCb", true);
        QCOMPARE(window.itemIndex("Input1"), mainProg->form().control<QComboBox>("Input1")->count() - 1);
        QCOMPARE(window.position("ComAddr"), 17);
        QCOMPARE(queuedWrites(), std::size_t(0));
    }
};

QTEST_MAIN(WheelInputTest)
#include "wheel_input_test.moc"
