/*
 * Builds the main window at several screen sizes and work areas through app::createWindows, shows
 * it, and uses font and style metrics to check that windows, frames, the status bar and the texts
 * of buttons, headings, boxes and the status line fit. Each test creates its own windows.
 * initTestCase runs first and points XDG_CONFIG_HOME at a temporary folder, so windows created
 * later keep their settings there. Each check compares a widget's width or contents rectangle with
 * QFontMetrics::horizontalAdvance of its text plus the style's own margins, and each failure
 * message names the screen size. The status-line test also links a pseudo-terminal port that never
 * answers, so the status line fills with a timeout report.
 */
#include "app/start_up.h"
#include "device/form_widgets.h"
#include "device/register_map.h"
#include "device/shown_values.h"
#include "device/window_room.h"
#include "tests/support/pty_pair.h"
#include "trend/csv_log.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QtTest>

using namespace qlx8;

namespace {

// A screen size in pixels, passed to app::createWindows as width, then height.
struct Screen {
    int width, height;
};

// Screens of the usual shapes, each scaled by the rule for its ratio.
constexpr Screen kScreens[] = {
    {1024, 768}, {800, 600}, {1280, 1024}, {1280, 800}, {1366, 768}, {1366, 1000}, {1920, 1080}, {2560, 1440},
};

// Gives the label used in failure messages, e.g. {1366, 768} gives "1366x768".
QString screenName(const Screen& screen) {
    return QString("%1x%2").arg(screen.width).arg(screen.height);
}

// Builds the QString from the view's data and size, so the view need not end in a null character.
// The bytes are read as UTF-8.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Each window and its frame lie inside the area the screen has for windows.
void verifyOnScreen(const QWidget& window) {
    // availableGeometry is the screen minus what panels reserve. frameGeometry includes the title
    // bar and borders, so the whole framed window is compared.
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(window.objectName() + " lies at " + QDebug::toString(window.frameGeometry()) +
                        " outside " + QDebug::toString(available)));
    // The minimum size grown by the margins from device::frameOf is the smallest the framed window
    // can become, so the check covers that size as well as the current one.
    const QSize least = window.minimumSize().grownBy(device::frameOf(window));
    QVERIFY2(least.width() <= available.width() && least.height() <= available.height(),
             qPrintable(window.objectName() + " needs at least " + QDebug::toString(least)));
}

// Every text a present-value box shows for an error code, the one for unknown codes included.
QStringList errorTexts() {
    QStringList texts;
    // One text per entry of device::kPvErrors, in table order.
    for (const device::PvError& error : device::kPvErrors)
        texts << toQString(error.text);
    // The result of pvErrorText is unwrapped with value(), so the test expects a text for this
    // code.
    texts << toQString(device::pvErrorText(0x8FFF).value());
    return texts;
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first. The settings
// folder lives as long as the test object and is removed when the object is destroyed.
class WindowFitTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings;

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid());
        // Set before any window is created, so every window reads and writes settings under the
        // temporary folder.
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }

    // The form and the status bar below it, the only place that says why an
    // entry was refused or the link failed, both lie on the screen.
    void theWindowWithItsStatusBarFitsTheScreen() {
        // Each pass creates a fresh set of windows scaled for this screen size and checks it on
        // its own.
        for (const Screen& screen : kScreens) {
            const QByteArray name = screenName(screen).toUtf8();
            const auto mainProg = app::createWindows(screen.width, screen.height);
            mainProg->show();
            // Waits until the window system has shown the window, so the geometry read below is
            // the laid-out one.
            QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
            QVERIFY2(mainProg->width() <= screen.width && mainProg->height() <= screen.height, name);
            const QStatusBar* bar = mainProg->statusBar();
            QVERIFY2(bar->isVisible(), name);
            QVERIFY2(mainProg->rect().contains(bar->geometry()), name);
            // QRect::bottom() is top + height - 1, so a bar top greater than the form's bottom
            // means the two share no pixel row.
            QVERIFY2(bar->geometry().top() > mainProg->form().geometry().bottom(), name);
            // The bar is high enough for a line of its text.
            QVERIFY2(bar->height() >= QFontMetrics(bar->font()).height(), name);
        }
    }

    // A window manager's title bar and borders, and a panel, take part of the screen: the main
    // window is scaled for what is left, so its status bar stays on screen.
    void theWindowAndItsFrameFitTheAreaLeftForWindows() {
        // Work areas: two whole screens, one with a 28-pixel panel along the top, and one small
        // area.
        const QRect areas[] = {QRect(0, 0, 1024, 768), QRect(0, 0, 1920, 1080), QRect(0, 28, 1024, 740),
                               QRect(0, 0, 683, 512)};
        // Frame margins as left, top, right, bottom: a thin title bar, a thick one, and no frame.
        const QMargins frames[] = {QMargins(1, 20, 1, 5), QMargins(4, 34, 4, 4), QMargins()};
        for (const QRect& area : areas) {
            for (const QMargins& frame : frames) {
                const QByteArray name = (QDebug::toString(area) + " " + QDebug::toString(frame)).toUtf8();
                // The windows are created for the room windowRoom leaves inside this area with
                // this frame. Their framed size and framed minimum size must then fit the whole
                // area.
                const QRect room = device::windowRoom(area, frame);
                const auto mainProg = app::createWindows(room.width(), room.height());
                mainProg->show();
                QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
                // E.g. a 1022x743 window grown by QMargins(1, 20, 1, 5) is 1024x768, just filling
                // the first area.
                const QSize whole = mainProg->size().grownBy(frame);
                const QSize least = mainProg->minimumSize().grownBy(frame);
                QVERIFY2(whole.width() <= area.width() && whole.height() <= area.height(), name);
                QVERIFY2(least.width() <= area.width() && least.height() <= area.height(), name);
            }
        }
    }

    // Every window opens inside the screen's area for windows, frame included.
    void everyWindowOpensOnScreen() {
        // Created without a size argument, so the windows take createWindows' default scale.
        const auto mainProg = app::createWindows();
        mainProg->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
        // The handlers of four main-window buttons are called directly, before the secondary
        // windows are collected and shown.
        mainProg->CommSetupBtClick();
        mainProg->TrafficBtClick();
        mainProg->TrendBtClick();
        mainProg->BusBtClick();
        const app::SecondaryWindows& windows = mainProg->secondaryWindows();
        const QList<QWidget*> others = {windows.ComProtocolDlg, windows.TUNE,  windows.SECRET, windows.Prog,
                                        windows.Traffic,        windows.Trend, windows.Bus};
        for (QWidget* window : others) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        // Handles events still queued after showing, such as moves and resizes from the window
        // system, before frame geometry is read.
        QCoreApplication::processEvents();
        verifyOnScreen(*mainProg);
        for (const QWidget* window : others)
            verifyOnScreen(*window);
    }

    // A log opened from a long path is named in full in a tool tip; the window keeps its width.
    void aLogFromALongPathKeepsTheTrendWindowOnScreen() {
        QTemporaryDir logs;
        // Four copies of a 46-character segment make 184 characters of folders below the temporary
        // directory.
        const QString folder =
            logs.filePath(QString("a-folder-named-at-length-for-the-furnace-logs/").repeated(4));
        QVERIFY(QDir().mkpath(folder));
        const std::filesystem::path file = (folder + "furnace-7-night-shift.csv").toStdString();
        {
            // The log is written in its own scope, so the CsvLog object is gone before the trend
            // window opens the file.
            trend::CsvLog log(file, {});
            const trend::ScanSample sample{.time = std::chrono::system_clock::now(),
                                           .unit = trend::TemperatureUnit::Celsius,
                                           .channels = {{250, 1000, 250, 0, 0}}};
            // write and openLog report trouble as a value that tests true, so the negation expects
            // success.
            QVERIFY(!log.write(sample));
        }
        const auto mainProg = app::createWindows();
        trend::TTrend& trend = *mainProg->secondaryWindows().Trend;
        trend.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trend));
        // The width is recorded before the log opens, to show that opening it does not widen the
        // window.
        const int width = trend.width();
        QVERIFY(!trend.openLog(file));
        QCoreApplication::processEvents();
        auto* source = trend.findChild<QWidget*>("TrendSource");
        // The tool tip starts with the full path, so the full path stays available wherever the
        // source label itself shows less.
        QVERIFY(source->toolTip().startsWith(QString::fromStdString(file.string())));
        QCOMPARE(trend.width(), width);
        verifyOnScreen(trend);
    }

    // Headings side by side in a panel keep a space between their texts at every scale.
    void headingsSideBySideDoNotRunTogether() {
        for (const Screen& screen : kScreens) {
            const auto mainProg = app::createWindows(screen.width, screen.height);
            // Every group box inside the form. Only each box's direct label children are compared
            // with one another.
            for (const QGroupBox* box : mainProg->form().findChildren<QGroupBox*>()) {
                QList<QLabel*> labels = box->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
                // Sorting by row, then column, puts labels on the same row next to each other,
                // left to right.
                std::sort(labels.begin(), labels.end(), [](const QLabel* a, const QLabel* b) {
                    return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
                });
                for (qsizetype i = 1; i < labels.size(); ++i) {
                    const QLabel& left = *labels[i - 1];
                    const QLabel& right = *labels[i];
                    // Only labels at the same y count as side by side. The first label of each new
                    // row is skipped.
                    if (left.y() != right.y())
                        continue;
                    // E.g. a label at x 10 with text 60 pixels wide ends at 70. With a 4-pixel
                    // space, the next label must start at 74 or later.
                    const int textEnd = left.x() + QFontMetrics(left.font()).horizontalAdvance(left.text());
                    const int space = QFontMetrics(left.font()).horizontalAdvance(QLatin1Char(' '));
                    QVERIFY2(textEnd + space <= right.x(),
                             qPrintable(screenName(screen) + ": \"" + left.text() + "\" ends at " +
                                        QString::number(textEnd) + ", \"" + right.text() + "\" starts at " +
                                        QString::number(right.x())));
                }
            }
        }
    }

    // The window buttons that share the top right corner show their captions whole.
    void theWindowButtonsShowTheirCaptions() {
        for (const Screen& screen : kScreens) {
            const auto mainProg = app::createWindows(screen.width, screen.height);
            mainProg->show();
            QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
            for (const char* name : {"TrendBt", "TrafficBt", "BusBt"}) {
                auto* button = mainProg->form().control<QPushButton>(name);
                // initFrom copies the state, rect, palette and font metrics from the widget but
                // not the text, so the text is set by hand before asking for the contents
                // rectangle.
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                // The contents rectangle is what the style leaves for the caption once the
                // button's frame and margins are taken off.
                const int room =
                    button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
                const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text());
                QVERIFY2(room >= needed,
                         qPrintable(screenName(screen) + " " + name + ": " + QString::number(room) + " for " +
                                    QString::number(needed)));
            }
        }
    }

    // The Settings file button shows its text whole beside the arrow of its menu.
    void theSettingsFileButtonShowsItsText() {
        for (const Screen& screen : kScreens) {
            const auto mainProg = app::createWindows(screen.width, screen.height);
            mainProg->show();
            QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
            const auto* button = mainProg->statusBar()->findChild<QToolButton*>("SettingsFileBt");
            const QStyle& style = *button->style();
            // The text needs its advance plus the menu arrow plus one button margin on each side.
            const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text()) +
                               style.pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button) +
                               2 * style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            QVERIFY2(button->width() >= needed,
                     qPrintable(screenName(screen) + ": " + QString::number(button->width()) + " for " +
                                QString::number(needed)));
            // The button must also lie wholly inside the status bar, not just be wide enough.
            QVERIFY2(mainProg->statusBar()->rect().contains(button->geometry()),
                     qPrintable(screenName(screen)));
        }
    }

    // The connection bar is full: each of its buttons and boxes shows its longest text whole, at
    // every scale (the largest address in the Addr box, Disconnect on the Connect button).
    void theConnectionBarShowsEveryTextWhole() {
        for (const Screen& screen : kScreens) {
            const auto mainProg = app::createWindows(screen.width, screen.height);
            mainProg->show();
            QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
            // Asks the style how large a widget of this type must be around a text of this width
            // and the font's height, then checks the width only.
            const auto fits = [&](const QWidget& widget, QStyle::ContentsType type, const QString& text,
                                  const QStyleOption& option) {
                const QSize content(QFontMetrics(widget.font()).horizontalAdvance(text),
                                    widget.fontMetrics().height());
                const QSize needed = widget.style()->sizeFromContents(type, &option, content, &widget);
                QVERIFY2(widget.width() >= needed.width(),
                         qPrintable(screenName(screen) + ": \"" + text + "\" needs " +
                                    QString::number(needed.width()) + ", has " +
                                    QString::number(widget.width())));
            };
            for (const char* name : {"FindBt", "StartBt"}) {
                const auto* button = mainProg->form().control<QPushButton>(name);
                QStyleOptionButton option;
                option.initFrom(button);
                // StartBt is checked with its own caption and with "Disconnect". FindBt is checked
                // only with its own caption.
                for (const QString& text : {button->text(), QString("Disconnect")})
                    if (name != std::string_view("FindBt") || text == button->text())
                        fits(*button, QStyle::CT_PushButton, text, option);
            }
            const auto* ascii = mainProg->form().control<QCheckBox>("ComProtocol");
            QStyleOptionButton box;
            box.initFrom(ascii);
            // A check box needs its indicator, the space after it and its text.
            const int indicator = ascii->style()->pixelMetric(QStyle::PM_IndicatorWidth, &box, ascii) +
                                  ascii->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &box, ascii);
            QVERIFY2(ascii->width() >=
                         indicator + QFontMetrics(ascii->font()).horizontalAdvance(ascii->text()),
                     qPrintable(screenName(screen) + ": ASCII"));
            const auto* address = mainProg->form().control<QSpinBox>("ComAddr");
            // The spin box's minimum size hint is the style's width for its range, which is taken
            // as covering its largest address.
            QVERIFY2(address->width() >= address->minimumSizeHint().width(),
                     qPrintable(screenName(screen) + ": Addr " + QString::number(address->width()) + " for " +
                                QString::number(address->minimumSizeHint().width())));
        }
    }

    // That no controller answers, what to check and a refused entry together make the longest
    // status line: it still shows whole, inside the window.
    void aLongStatusLineShowsWhole() {
        // Only the two smallest screens are tried, where the long status line has the least room.
        for (const Screen& screen : {Screen{1024, 768}, Screen{800, 600}}) {
            const QByteArray name = screenName(screen).toUtf8();
            // A port that nobody answers: every request times out.
            test_support::PtyPair silent;
            // Port 3 is linked to the slave side of a pseudo-terminal pair that nothing answers
            // on, so each request times out.
            test_support::PortLinks ports(true);
            ports.link(3, silent.slavePath());
            const auto mainProg = app::createWindows(screen.width, screen.height);
            mainProg->show();
            QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
            // The port is chosen before StartBt is clicked, so the connection attempt goes to the
            // silent port.
            QVERIFY(mainProg->selectPort(3));
            QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
            auto* traffic = mainProg->statusBar()->findChild<device::FittingLabel*>("StatusTraffic");
            QVERIFY(traffic != nullptr);
            // Waits up to 20 seconds for the timeout report to reach the status line before a
            // refused entry is added to it.
            QTRY_VERIFY_WITH_TIMEOUT(traffic->text().contains("qlx8ctl probe"), 20000);

            // A box read before the controller fell silent, given a value it refuses.
            device::markCurrent(mainProg->surface(), "RangeLo1");
            auto* rangeLow = mainProg->form().control<QLineEdit>("RangeLo1");
            rangeLow->setText("-9999");
            // Return submits the entry. The status line then carries the refusal together with the
            // timeout report, making the longest line.
            QTest::keyClick(rangeLow, Qt::Key_Return);
            QVERIFY2(traffic->text().contains("Range low of channel 1: \"-9999\" is outside"), name);
            QVERIFY2(mainProg->width() <= screen.width, name);
            // The label's geometry is relative to its parent inside the status bar, so its origin
            // is mapped into window coordinates first.
            const QRect onWindow(traffic->mapTo(mainProg.get(), QPoint(0, 0)), traffic->size());
            QVERIFY2(mainProg->rect().contains(onWindow), name);
            // Measured in textFont, the font the label draws its text in, which may differ from
            // the widget's own font.
            const int width = QFontMetrics(traffic->textFont()).horizontalAdvance(traffic->text());
            QVERIFY2(width <= traffic->contentsRect().width(),
                     qPrintable(screenName(screen) + ": the status line is " + QString::number(width) +
                                " pixels wide in " + QString::number(traffic->contentsRect().width()) + ": " +
                                traffic->text()));
            // Closed before the next pass, so the next screen starts with a new window and a new
            // link.
            mainProg->close();
        }
    }

    // "CHANNEL DISABLE" and the other error texts show whole in the
    // present-value box at every scale.
    void everyErrorTextFitsThePresentValueBox() {
        for (const Screen& screen : kScreens) {
            const auto mainProg = app::createWindows(screen.width, screen.height);
            mainProg->show();
            auto* box = mainProg->form().control<device::CaptionPanel>("PV1");
            for (const QString& text : errorTexts()) {
                // Each text is set through the surface by box name, as the program sets it, then
                // measured in the box's caption font.
                mainProg->surface().setText("PV1", text.toStdString());
                const int width = QFontMetrics(box->captionFont()).horizontalAdvance(text);
                QVERIFY2(width <= box->contentsRect().width(),
                         qPrintable(screenName(screen) + ": " + text + " is " + QString::number(width) +
                                    " pixels wide in a box of " +
                                    QString::number(box->contentsRect().width())));
            }
        }
    }
};

// QTEST_MAIN creates the QApplication and runs the slots. The moc file supplies the Q_OBJECT code
// for the class defined in this file.
QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
