/*
 * Drives the Ramp/Soak program editor window through its real widgets with Qt Test, on its own and
 * against a qlx8-sim process reached over a pseudo-terminal. The fixture holds temporary folders
 * for settings and files, the simulator process, the main window and a pointer to the editor
 * window. It also keeps every diagnostic line and every dialog message seen, so each test can read
 * them back. openWindows swaps the editor's dialog hooks for lambdas fed by chosenFile, and
 * connectToSimulator adds the port choice and a hook on the ErrMessage line that records each
 * request and can inject line faults. Tests load tables through the "Read File" path, then compare
 * grid cells, painted pixels, logged request numbers or simulator words read through the control
 * channel, and cleanup clears all of this after every slot.
 */
#include "app/start_up.h"
#include "program_editor/cell_format.h"
#include "program_editor/curve_axes.h"
#include "program_editor/curve_painter.h"
#include "program_editor/prog_form.h"
#include "program_editor/program_file.h"
#include "tests/support/pty_pair.h"
#include "tests/support/sim_process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <fstream>
#include <numeric>

using namespace qlx8;
using model::ProgramData;

namespace {

// A table that uses every kind of entry: negative set values, long times, loops and links.
ProgramData sampleProgram() {
    // Pattern p gets maxStep 7 - p, loopCount p and a link to p + 1, except pattern 7, which links
    // to 9; set values run from -900 at position 0 up to 63 * 37 - 900 = 1431, and times run in
    // steps of 15 up to 945.
    ProgramData program;
    for (int p = 0; p < 8; ++p) {
        program.maxStep[p] = 7 - p;
        program.loopCount[p] = p;
        program.linkPattern[p] = p == 7 ? 9 : p + 1;
        for (int s = 0; s < 8; ++s) {
            program.setValue[p][s] = (p * 8 + s) * 37 - 900;
            program.execTime[p][s] = (p * 8 + s) * 15;
        }
    }
    // Pattern 0 is overwritten to three steps with a set value of -12, and the last time becomes
    // 959; later tests look for -12 (shown as "-1.2") and 959 (read back at 0x20BF).
    program.maxStep[0] = 3;
    program.setValue[0][0] = -12;
    program.execTime[7][7] = 959;
    return program;
}

QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

} // namespace

// Qt Test runs each private slot below in turn and runs cleanup after every one, so each test
// opens its own windows.
class ProgWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    // Holds the files written by loadProgram and by the save test.
    QTemporaryDir files;
    // Reset in cleanup after mainProg, so the windows go before the process they talk to.
    std::unique_ptr<test_support::SimProcess> sim;
    std::unique_ptr<app::TMainProg> mainProg;
    // Points into mainProg's secondary windows, so it is only usable while mainProg is alive.
    program_editor::TProg* prog = nullptr;
    // The ErrMessage lines in the order they were seen; tests clear it before the transfer they
    // measure.
    std::vector<std::string> diagnostics;
    // Every text the editor passes to its message hook; tests check the newest one.
    std::vector<std::string> messages;
    // Returned by the open-file hook, and by the save hook unless real dialogs are used;
    // loadProgram sets it.
    std::optional<std::filesystem::path> chosenFile;
    // Every `faultEvery`-th request of the link gets a fault on the simulator's line.
    int faultEvery = 0;
    // The simulator's line vanishes as the link sends the request with this diagnostic line.
    std::string vanishAtLine;

    device::ControlSurface& editorSurface() { return prog->surface(); }
    // Takes (column, row), while QTableWidget::item takes (row, column); column 0 holds headings
    // and columns 1 to 8 hold patterns 0 to 7.
    std::string cell(int column, int row) {
        return prog->ProgTable()->item(row, column)->text().toStdString();
    }
    QPushButton* button(const char* name) { return prog->control<QPushButton>(name); }

    // The windows; the file dialogs and boxes are answered by the test unless `realSaveDialogs`.
    void openWindows(bool realSaveDialogs = false) {
        // Every test that touches the editor needs this first, because prog comes from the main
        // window created here.
        mainProg = app::createWindows(1024, 768);
        prog = mainProg->secondaryWindows().Prog;
        // With realSaveDialogs, the save chooser and the overwrite question stay as the editor has
        // them, so Qt's own dialogs appear.
        if (!realSaveDialogs) {
            prog->dialogs().chooseSaveFile = [this] { return chosenFile; };
            prog->dialogs().confirm = [](const std::string&) { return true; };
        }
        // The open chooser and the message hook are replaced in every case, so "Read File" never
        // blocks on a dialog.
        prog->dialogs().chooseOpenFile = [this] { return chosenFile; };
        prog->dialogs().message = [this](const std::string& text) { messages.push_back(text); };
        mainProg->show();
        // The editor window is reached the way a user reaches it, through the main form's Program
        // button.
        QTest::mouseClick(mainProg->form().control<QPushButton>("ProgramBt"), Qt::LeftButton);
    }

    // The real windows connected to qlx8-sim over its pseudo-terminal, after the first full pass.
    void connectToSimulator(bool rtu = false) {
        // The simulator's "--com 5" must match selectPort(5) below, or no port connects the two.
        std::vector<std::string> args{"--com", "5"};
        if (rtu) {
            // For RTU the simulator gets "--mode rtu", and the form below is set to match:
            // ComProtocol unchecked and the second data-length entry chosen.
            args.insert(args.end(), {"--mode", "rtu"});
        }
        sim = std::make_unique<test_support::SimProcess>(QLX8_SIM, args);
        openWindows();
        QVERIFY(mainProg->selectPort(5));
        if (rtu) {
            mainProg->form().control<QCheckBox>("ComProtocol")->setChecked(false);
            mainProg->form().control<QComboBox>("ComDataLen")->setCurrentIndex(1);
        }
        // Every request shows its line; the line is emptied once seen, so a request sent again
        // shows again. Hidden, it would take only the newest line, when read.
        mainProg->surface().setVisible("ErrMessage", true);
        auto* diagnostic = mainProg->form().control<QLineEdit>("ErrMessage");
        connect(diagnostic, &QLineEdit::textChanged, this, [this, diagnostic](const QString& line) {
            // clear() below changes the text to empty and fires this slot again; skipping empty
            // text keeps that from being recorded.
            if (line.isEmpty())
                return;
            diagnostics.push_back(line.toStdString());
            diagnostic->clear();
            // Once the chosen request line appears, the simulator's line is taken away, so the
            // link fails in the middle of that transfer.
            if (!vanishAtLine.empty() && line.toStdString() == vanishAtLine)
                sim->control("fault vanish");
            if (faultEvery > 0 && diagnostics.size() % faultEvery == 0)
                sim->control(diagnostics.size() / faultEvery % 2 == 0 ? "fault drop" : "fault corrupt");
        });
        // Starts polling; the wait below only ends after the controller has reported version 2.20
        // and the first full scan is over, up to 20 s.
        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            mainProg->surface().text("Version") == "2.20" && !mainProg->state().link.fullScan, 20000);
    }

    // Loads a table into the editor through "Read File".
    void loadProgram(const ProgramData& program, int startPattern = 0) {
        // The table is turned into the file's numbers, with startPattern included, then written as
        // 20 lines ending in CR LF.
        const std::vector<int> numbers = program_editor::fileNumbers(program, startPattern);
        chosenFile = std::filesystem::path(files.path().toStdString()) / "load.txt";
        // Binary mode keeps "\r\n" exactly as written on every platform.
        std::ofstream out(*chosenFile, std::ios::binary);
        for (int line = 0; line < 20; ++line)
            out << program_editor::fileLine(numbers, line) << "\r\n";
        out.close();
        // The open hook returns chosenFile, so this click reads the file just written with no
        // dialog.
        QTest::mouseClick(button("ReadFBt"), Qt::LeftButton);
        QCOMPARE(messages.back(), std::string("Load file data success"));
    }

    int simWord(int address) {
        // A reply beginning "ok " is parsed as the number after it; any other reply gives -1,
        // which no stored word is compared against.
        const std::string reply = sim->control("get " + std::to_string(address));
        return reply.rfind("ok ", 0) == 0 ? std::stoi(reply.substr(3)) : -1;
    }

    // The simulator's program table, read through its control channel.
    ProgramData simProgram() {
        ProgramData program;
        // The 24 pattern-setting words start at 0x4668; entry 0 holds pattern 0's step count,
        // which the write test reads back as 1.
        for (int i = 0; i < 24; ++i)
            model::setTableEntry(program, model::ProgramTable::PatternSettings, i, simWord(0x4668 + i));
        // Position k is pattern k / 8 and step k % 8, so k = 63 is pattern 7, step 7, at 0x2080 +
        // 63 = 0x20BF.
        for (int k = 0; k < 64; ++k) {
            // The 16-bit cast turns a word such as 0xFFF4 back into -12, as the editor holds it.
            program.setValue[k / 8][k % 8] = static_cast<std::int16_t>(simWord(0x2000 + k));
            program.execTime[k / 8][k % 8] = simWord(0x2080 + k);
        }
        return program;
    }

    // Compares only the five arrays the transfers carry.
    static bool sameTable(const ProgramData& a, const ProgramData& b) {
        return a.setValue == b.setValue && a.execTime == b.execTime && a.maxStep == b.maxStep &&
               a.loopCount == b.loopCount && a.linkPattern == b.linkPattern;
    }

    // The program words sent ("Write iScanStep = n" for position n - 1) and program blocks read.
    std::vector<int> linesOf(const std::string& prefix, int first, int last) const {
        std::vector<int> numbers;
        for (const std::string& line : diagnostics) {
            if (line.rfind(prefix, 0) != 0)
                continue;
            const int n = std::stoi(line.substr(prefix.size()));
            if (n >= first && n <= last)
                numbers.push_back(n);
        }
        return numbers;
    }

    void writeProgramAndWait() {
        // Clearing first keeps only this write's lines, and it restarts the fault count in
        // connectToSimulator.
        diagnostics.clear();
        QTest::mouseClick(button("WrBt"), Qt::LeftButton);
        // The write can take long over a slow or faulty line, so the wait is up to 120 s.
        QTRY_VERIFY_WITH_TIMEOUT(!mainProg->state().link.programWriteActive, 120000);
        QCOMPARE(editorSurface().text("ProgMessageLb"), std::string("Program written to the controller"));
    }

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid() && files.isValid());
        // Set once before any window is created, so every test reads and writes settings only in
        // the temporary folder.
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }
    void cleanup() {
        // The windows are destroyed before the simulator process, then the logs and fault settings
        // go back to their defaults.
        mainProg.reset();
        sim.reset();
        diagnostics.clear();
        messages.clear();
        faultEvery = 0;
        vanishAtLine.clear();
    }

    void theWindowHasEveryControlAndTheGridItsHeadings() {
        openWindows();
        QCOMPARE(prog->windowTitle(), QString("Ramp/Soak function Editor"));
        QCOMPARE(prog->size(), QSize(692, 561));
        for (const device::ControlSpec& spec : program_editor::progForm().controls)
            QVERIFY2(editorSurface().has(spec.name), spec.name.c_str());
        QCOMPARE(prog->ProgTable()->columnCount(), 9);
        QCOMPARE(prog->ProgTable()->rowCount(), 20);
        QCOMPARE(prog->ProgTable()->horizontalHeader()->defaultSectionSize(), 65);
        QCOMPARE(cell(1, 0), std::string("Pattern 0"));
        QCOMPARE(cell(0, 19), std::string("Link Pattern"));
        QVERIFY(!editorSurface().visible("EditBox"));
        // Before any table is loaded, Write, Save and Edit stay disabled.
        QVERIFY(!button("WrBt")->isEnabled() && !button("SaveFBt")->isEnabled() &&
                !button("EditPBt")->isEnabled());
        QTest::mouseClick(button("RetBt"), Qt::LeftButton);
        QVERIFY(prog->isHidden());
    }

    // Clicks on the grid and keys in the editors reach the editor, and the painted curve follows.
    void editingThroughTheWidgetsCommitsCellsAndRedrawsTheCurve() {
        openWindows();
        ProgramData program;
        program.maxStep[0] = 1;
        program.execTime[0][0] = 10;
        // 1000 minutes is 16:40, yet the cell below reads 15:40 while the stored value stays 1000.
        program.execTime[0][1] = 1000; // more hours than the hour box lists
        program.linkPattern.fill(8);
        loadProgram(program);
        QTest::mouseClick(button("EditPBt"), Qt::LeftButton);
        QVERIFY(editorSurface().visible("EditBox"));
        QTableWidget* grid = prog->ProgTable();
        // Row 4 of column 1 is pattern 0's second set value; rows go set value, time, set value,
        // time from row 2.
        const QRect setValue = grid->visualRect(grid->model()->index(4, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, setValue.center());
        auto* edit = prog->control<QLineEdit>("SPEdit");
        QVERIFY(edit->isVisible());
        edit->setText("-0.5");
        // Return commits the typed text; set values are kept in tenths, so "-0.5" is shown back as
        // typed.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(cell(1, 4), std::string("-0.5"));
        const QRect time = grid->visualRect(grid->model()->index(5, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, time.center());
        QCOMPARE(mainProg->controller().program().execTime[0][1], 1000); // choosing a cell changes nothing
        QCOMPARE(cell(1, 5), std::string("15:40"));
        // Changing the hour and minute boxes commits at once: hour entry 0 and 5 minutes give
        // "00:05".
        prog->control<QComboBox>("TimeHour")->setCurrentIndex(0);
        prog->control<QSpinBox>("TimeMin")->setValue(5);
        QCOMPARE(cell(1, 5), std::string("00:05"));
        QVERIFY(editorSurface().visible("ProgCurve"));
        QVERIFY(editorSurface().visible("ProgCurveAxes"));
        const QPixmap curve = prog->control<QLabel>("ProgCurve")->pixmap();
        // The label's pixmap has the same 560 by 95 size that paintCurve returns.
        QCOMPARE(curve.size(), QSize(560, 95));
    }

    // A typed value the editor refuses is explained whole, on a line wide enough for it.
    void aRefusedEntryIsExplainedWhole() {
        openWindows();
        loadProgram(sampleProgram());
        QTest::mouseClick(button("EditPBt"), Qt::LeftButton);
        QTableWidget* grid = prog->ProgTable();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(2, 1)).center());
        auto* edit = prog->control<QLineEdit>("SPEdit");
        auto* line = prog->control<QLabel>("ProgMessageLb");
        // Each text is one the editor refuses: too large, too many decimals for tenths, and not a
        // number.
        for (const char* typed : {"99999", "-3276.9", "1a"}) {
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
            // The expected reason comes from parseSetValue itself, so the check follows whatever
            // wording it gives.
            const QString reason = QString::fromStdString(program_editor::parseSetValue(typed).error);
            QCOMPARE(line->text(), reason);
            QVERIFY(line->isVisible());
            // The whole reason must fit in the label's content width, or part of it would be cut
            // off.
            QVERIFY2(line->fontMetrics().horizontalAdvance(reason) <= line->contentsRect().width(), typed);
        }
        // The refused entries leave pattern 0's first set value as it was, -12 shown as "-1.2".
        QCOMPARE(cell(1, 2), std::string("-1.2"));
    }

    // The curve of each kind of program, looked at pixel by pixel.
    void curvesArePaintedInTheirPens() {
        struct Case {
            const char* name;
            ProgramData program;
            std::vector<std::pair<QPoint, QColor>> pixels;
        };
        ProgramData selfLinked;
        // Three steps of 10 minutes each, all at set value 100, with pattern 0 linked back to
        // itself.
        selfLinked.maxStep[0] = 2;
        selfLinked.execTime[0] = {10, 10, 10};
        selfLinked.setValue[0] = {100, 100, 100};
        selfLinked.linkPattern[0] = 0;
        ProgramData chain;
        // Pattern 0 runs one 30-minute step at 100, then links to pattern 1 with one 30-minute
        // step at 190, which links to 8.
        chain.execTime[0][0] = 30;
        chain.setValue[0][0] = 100;
        chain.linkPattern[0] = 1;
        chain.execTime[1][0] = 30;
        chain.setValue[1][0] = 190;
        chain.linkPattern[1] = 8;
        const Case cases[] = {
            {"linked to itself",
             selfLinked,
             {{{100, 2}, QColor(0, 0, 255)}, {{530, 2}, QColor(0, 0, 255)}, {{552, 2}, QColor(0, 0, 128)}}},
            {"ending in Prog End",
             chain,
             {{{100, 92}, QColor(0, 128, 0)}, {{549, 2}, QColor(128, 128, 0)}, {{559, 50}, QColor(0, 0, 0)}}},
        };
        for (const Case& c : cases) {
            // Starting at pattern 0; each listed pixel must be exactly the colour given, and a
            // failure message names the case, the point and the colour found.
            const QImage image = program_editor::paintCurve(program_editor::profileCurve(c.program, 0, 0));
            QCOMPARE(image.size(), QSize(560, 95));
            for (const auto& [at, colour] : c.pixels)
                QVERIFY2(pixel(image, at.x(), at.y()) == colour,
                         qPrintable(QString("%1 at %2,%3: %4")
                                        .arg(c.name)
                                        .arg(at.x())
                                        .arg(at.y())
                                        .arg(pixel(image, at.x(), at.y()).name())));
            // Beside and below the area, a tick for every mark of its scales.
            const program_editor::CurvePicture picture = program_editor::profileCurve(c.program, 0, 0);
            // The axes picture is drawn from the same scale, with time ticks on the row just below
            // the curve area and value ticks on the column just right of it.
            const QImage axes = program_editor::paintCurveAxes(picture, QFont());
            const auto times = program_editor::timeTicks(picture.scale);
            const auto values = program_editor::valueTicks(picture.scale);
            // At least two time ticks and one value tick, so the loops below always check
            // something.
            QVERIFY2(times.size() >= 2 && !values.empty(), c.name);
            for (const program_editor::AxisTick& tick : times)
                QVERIFY2(pixel(axes, tick.pixel, program_editor::kCurveHeight + 1) == Qt::black,
                         qPrintable(QString(c.name) + " at " + QString::fromStdString(tick.label)));
            for (const program_editor::AxisTick& tick : values)
                QVERIFY2(pixel(axes, program_editor::kCurveWidth + 1, tick.pixel) == Qt::black,
                         qPrintable(QString(c.name) + " at " + QString::fromStdString(tick.label)));
        }
        // A program of no time leaves the curve and its scales hidden in the window.
        openWindows();
        // An all-zero table has no time to draw, so both the curve and its axes stay hidden.
        loadProgram(ProgramData{});
        QVERIFY(!editorSurface().visible("ProgCurve"));
        QVERIFY(!editorSurface().visible("ProgCurveAxes"));
    }

    // "Save to ..." runs Qt's save dialog for text files (a name without suffix gets ".txt") and
    // asks before overwriting; Cancel leaves the file as it was.
    void saveUsesTheFileDialogAndAsksBeforeOverwriting() {
        openWindows(true);
        ProgramData program;
        program.setValue[0][0] = 42;
        loadProgram(program);
        const QString name = files.path() + "/saved";
        QStringList filters;
        QStringList questions;
        // Qt's file dialog and message box are modal and block the click until closed, so this
        // timer closes them every 10 ms while the click waits.
        QTimer answerer;
        answerer.setInterval(10);
        connect(&answerer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                filters = dialog->nameFilters();
                QCOMPARE(dialog->defaultSuffix(), QString("txt"));
                dialog->selectFile(name);
                // Choosing "saved" with no suffix and accepting makes the dialog add ".txt", which
                // is why the file is opened as saved.txt.
                static_cast<QDialog*>(dialog)->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                questions.push_back(box->text());
                // Every question is refused, so the second save must leave the file alone.
                box->button(QMessageBox::Cancel)->click();
            }
        });
        answerer.start();
        QTest::mouseClick(button("SaveFBt"), Qt::LeftButton);
        QVERIFY(filters.join(";").contains("*.txt"));
        QCOMPARE(messages.back(), std::string("Write to file success"));
        QFile saved(name + ".txt");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray first = saved.readAll();
        saved.close();
        // The set value 42 appears in the written numbers followed by the next values.
        QVERIFY(first.contains("42  0  "));

        // The stored table is changed directly, so a second save would write different content if
        // the overwrite went ahead.
        mainProg->controller().program().setValue[0][0] = 7;
        QTest::mouseClick(button("SaveFBt"), Qt::LeftButton);
        // The only question asked is the overwrite one, naming just the file, not its folder.
        QCOMPARE(questions, QStringList{"Over write : saved.txt"});
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), first);
    }

    void readSettingReadsNineteenBlocksThenFillsTheGrid() {
        connectToSimulator();
        // 0x2009 is pattern 1, step 1 (position 9); 0x466B is pattern-setting entry 3; 0x20BF is
        // pattern 7, step 7.
        sim->control("set 0x2009 -12");
        sim->control("set 0x466B 5");
        sim->control("set 0x20BF 1000");
        diagnostics.clear();
        QTest::mouseClick(button("ReadSBt"), Qt::LeftButton);
        // During the read, "Read File" is disabled and the progress label reads "Load".
        QVERIFY(!button("ReadFBt")->isEnabled());
        QCOMPARE(editorSurface().text("UpLoadLabelP"), std::string("Load"));
        QTRY_COMPARE_WITH_TIMEOUT(cell(2, 4), std::string("-1.2"), 30000);
        std::vector<int> expected(19);
        // The read must request blocks 62 to 80, each once and in order, 19 in all.
        std::iota(expected.begin(), expected.end(), 62);
        QCOMPARE(linesOf("Read iScanStep = ", 62, 80), expected);
        QCOMPARE(cell(4, 1), std::string("5"));
        // The 1000 minutes set at 0x20BF is shown as 16 hours 40 minutes.
        QCOMPARE(cell(8, 17), std::string("16:40"));
        QVERIFY(button("WrBt")->isEnabled() && button("SaveFBt")->isEnabled() &&
                button("EditPBt")->isEnabled());
        QVERIFY(!editorSurface().visible("UpLoadBarP"));
    }

    // "Write" sends the 152 words in order; the controller then runs what was written: a channel
    // started in PRG jumps past the zero-time first step and holds the second step's set value.
    void writeSendsEveryWordAndTheControllerRunsIt() {
        connectToSimulator();
        ProgramData program = sampleProgram();
        // Step 0 takes no time and both steps hold 777, so a run started on this pattern should
        // settle at 777.
        program.maxStep[0] = 1;
        program.setValue[0][0] = 777;
        program.execTime[0][0] = 0;
        program.setValue[0][1] = 777;
        program.execTime[0][1] = 600;
        loadProgram(program);
        writeProgramAndWait();
        std::vector<int> expected(152);
        std::iota(expected.begin(), expected.end(), 1);
        // With no faults on the line, each of the 152 words is sent exactly once, in order.
        QCOMPARE(linesOf("Write iScanStep = ", 1, 152), expected);
        QVERIFY(sameTable(simProgram(), program));
        QCOMPARE(simWord(0x4668), 1);
        QCOMPARE(simWord(0x20BF), 959);

        // These words are set only through the simulator's control channel; the two commented ones
        // choose program control and run for channel 1.
        sim->control("set 0x4620 0");
        sim->control("set 0x4628 0");
        sim->control("set 0x47B8 3"); // channel 1: program control
        sim->control("set 0x47D8 1"); // run
        auto* display = mainProg->form().control<QComboBox>("ProgDispSV1");
        display->setCurrentIndex(1); // show the program's set value
        // setCurrentIndex alone does not emit activated, which only follows user choices, so it is
        // emitted here for the window to act on.
        emit display->activated(1);
        // 777 tenths is shown as "77.7" once the running program's set value reaches the display.
        QTRY_COMPARE_WITH_TIMEOUT(mainProg->surface().text("SV1"), std::string("77.7"), 30000);
        QCOMPARE(simWord(0x4708), 777);
    }

    void aNegativeSetValueTravelsAsItsTwosComplement() {
        connectToSimulator();
        ProgramData program;
        program.setValue[0][0] = -12;
        loadProgram(program);
        writeProgramAndWait();
        // As a 16-bit word, -12 is 0x10000 - 12 = 65524, which is 0xFFF4.
        QCOMPARE(simWord(0x2000), 0xFFF4);
    }

    void aStartPatternChoiceIsWrittenAtOnce() {
        connectToSimulator();
        // The table is read first, because Edit stays disabled until a table is present.
        QTest::mouseClick(button("ReadSBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(button("EditPBt")->isEnabled(), 30000);
        QTest::mouseClick(button("EditPBt"), Qt::LeftButton);
        auto* channel = prog->control<QComboBox>("ChooseChannel");
        channel->setCurrentIndex(1);
        emit channel->activated(1);
        // Right after a channel is picked the start box is hidden, and it comes back once the
        // controller's answer arrives.
        QVERIFY(!editorSurface().visible("ProgStart"));
        QTRY_VERIFY_WITH_TIMEOUT(editorSurface().visible("ProgStart"), 30000);
        QCOMPARE(editorSurface().text("StartPLB"), std::string("Start Pattern1"));
        auto* start = prog->control<QComboBox>("ProgStart");
        start->setCurrentIndex(3);
        // Choosing pattern 3 must reach the controller within 10 s, without pressing Write.
        emit start->activated(3);
        QTRY_COMPARE_WITH_TIMEOUT(simWord(0x4621), 3, 10000);
    }

    // One frame in ten is dropped or corrupted on the line: both transfers still complete and
    // the controller's table equals the editor's.
    void transfersCompleteOverALineThatLosesOneFrameInTen() {
        connectToSimulator(true);
        const ProgramData program = sampleProgram();
        loadProgram(program);
        // Faults are set only after loading, and the count starts again in writeProgramAndWait, so
        // only transfer requests are counted.
        faultEvery = 10;
        writeProgramAndWait();
        const modbus::LinkCounters& counters = mainProg->controller().engine().counters();
        // Drops and corruptions alternate, so the engine must have counted both timeouts and bad
        // frames.
        QVERIFY(counters.timeouts > 0 && counters.badFrames > 0);
        // With one fault in ten requests, at least ten requests are resent beyond the 152 words.
        QVERIFY(linesOf("Write iScanStep = ", 1, 152).size() >= 152 + 10);
        QVERIFY(sameTable(simProgram(), program));

        // Changing the simulator directly means the read must bring back -345 and 123 instead of
        // what was written.
        sim->control("set 0x2000 -345");
        sim->control("set 0x2080 123");
        ProgramData changed = program;
        changed.setValue[0][0] = -345;
        changed.execTime[0][0] = 123;
        diagnostics.clear();
        QTest::mouseClick(button("ReadSBt"), Qt::LeftButton);
        // faultEvery is still 10, so the read also runs through the same lost and corrupt frames.
        QTRY_VERIFY_WITH_TIMEOUT(!mainProg->state().link.programReadActive, 60000);
        QCOMPARE(QString::fromStdString(editorSurface().text("ProgMessageLb")),
                 QString("Program read from the controller"));
        QVERIFY(sameTable(mainProg->controller().program(), changed));
        QCOMPARE(cell(1, 2), std::string("-34.5"));
        // 123 minutes is shown as 2 hours 3 minutes.
        QCOMPARE(cell(1, 3), std::string("02:03"));
    }

    // The controller's line goes away in the middle of an upload: the editor says the write
    // stopped and where, and gives the buttons back.
    void aLinkClosingMidUploadSaysTheProgramWasNotWritten() {
        connectToSimulator();
        loadProgram(sampleProgram());
        // The line goes away when the twenty-first word is being sent.
        vanishAtLine = "Write iScanStep = 21";
        QTest::mouseClick(button("WrBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!mainProg->state().link.programWriteActive, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !messages.empty() && messages.back().find("Write stopped") != std::string::npos, 10000);
        QVERIFY(messages.back().find("the link closed") != std::string::npos);
        // After the failure, Write and Read File are enabled again and the progress bar is hidden.
        QVERIFY(button("WrBt")->isEnabled() && button("ReadFBt")->isEnabled());
        QVERIFY(!editorSurface().visible("UpLoadBarP"));
    }
};

// Creates the application object and runs the fixture's slots; the moc include is needed because
// the Q_OBJECT class sits in this .cpp file.
QTEST_MAIN(ProgWindowTest)
#include "prog_window_test.moc"
