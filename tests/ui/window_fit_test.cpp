#include "app/start_up.h"
#include "device/form_widgets.h"
#include "device/register_map.h"
#include "device/shown_values.h"
#include "tests/support/pty_pair.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

using namespace qlx8;

namespace {

struct Screen {
    int width, height;
};

// Screens of the usual shapes, each scaled by the rule for its ratio.
constexpr Screen kScreens[] = {
    {1024, 768}, {800, 600}, {1280, 1024}, {1280, 800}, {1366, 768}, {1366, 1000}, {1920, 1080}, {2560, 1440},
};

QString screenName(const Screen& screen) {
    return QString("%1x%2").arg(screen.width).arg(screen.height);
}

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every text a present-value box shows for an error code, the one for unknown codes included.
QStringList errorTexts() {
    QStringList texts;
    for (const device::PvError& error : device::kPvErrors)
        texts << toQString(error.text);
    texts << toQString(device::pvErrorText(0x8FFF).value());
    return texts;
}

} // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings;

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }

    // The form and the status bar below it, the only place that says why an
    // entry was refused or the link failed, both lie on the screen.
    void theWindowWithItsStatusBarFitsTheScreen() {
        for (const Screen& screen : kScreens) {
            const QByteArray name = screenName(screen).toUtf8();
            const auto mainProg = app::createWindows(screen.width, screen.height);
            mainProg->show();
            QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
            QVERIFY2(mainProg->width() <= screen.width && mainProg->height() <= screen.height, name);
            const QStatusBar* bar = mainProg->statusBar();
            QVERIFY2(bar->isVisible(), name);
            QVERIFY2(mainProg->rect().contains(bar->geometry()), name);
            QVERIFY2(bar->geometry().top() > mainProg->form().geometry().bottom(), name);
            // The bar is high enough for a line of its text.
            QVERIFY2(bar->height() >= QFontMetrics(bar->font()).height(), name);
        }
    }

    // That no controller answers, what to check and a refused entry together make the longest
    // status line: it still shows whole, inside the window.
    void aLongStatusLineShowsWhole() {
        for (const Screen& screen : {Screen{1024, 768}, Screen{800, 600}}) {
            const QByteArray name = screenName(screen).toUtf8();
            // A port that nobody answers: every request times out.
            test_support::PtyPair silent;
            test_support::PortLinks ports(true);
            ports.link(3, silent.slavePath());
            const auto mainProg = app::createWindows(screen.width, screen.height);
            mainProg->show();
            QVERIFY(QTest::qWaitForWindowExposed(mainProg.get()));
            QVERIFY(mainProg->selectPort(3));
            QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
            auto* traffic = mainProg->statusBar()->findChild<device::FittingLabel*>("StatusTraffic");
            QVERIFY(traffic != nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(traffic->text().contains("qlx8ctl probe"), 20000);

            // A box read before the controller fell silent, given a value it refuses.
            device::markCurrent(mainProg->surface(), "RangeLo1");
            auto* rangeLow = mainProg->form().control<QLineEdit>("RangeLo1");
            rangeLow->setText("-9999");
            QTest::keyClick(rangeLow, Qt::Key_Return);
            QVERIFY2(traffic->text().contains("Range low of channel 1: \"-9999\" is out of range"), name);
            QVERIFY2(mainProg->width() <= screen.width, name);
            const QRect onWindow(traffic->mapTo(mainProg.get(), QPoint(0, 0)), traffic->size());
            QVERIFY2(mainProg->rect().contains(onWindow), name);
            const int width = QFontMetrics(traffic->textFont()).horizontalAdvance(traffic->text());
            QVERIFY2(width <= traffic->contentsRect().width(),
                     qPrintable(screenName(screen) + ": the status line is " + QString::number(width) +
                                " pixels wide in " + QString::number(traffic->contentsRect().width())));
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

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
