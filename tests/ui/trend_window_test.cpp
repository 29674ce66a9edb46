#include "app/start_up.h"
#include "tests/support/sim_process.h"
#include "trend/csv_format.h"
#include "trend/csv_log_reader.h"
#include "trend/t_trend.h"
#include "trend/trend_spans.h"

#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QImage>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <fstream>

using namespace qlx8;
using namespace std::chrono;

namespace {

// Whether any piece of the line joins a point at or before `before` to one at or after `after`.
bool drawnAcross(const std::vector<QLineSeries*>& pieces, qint64 beforeMillis, qint64 afterMillis) {
    const auto before = static_cast<double>(beforeMillis);
    const auto after = static_cast<double>(afterMillis);
    for (const QLineSeries* piece : pieces) {
        const QList<QPointF> points = piece->points();
        for (qsizetype i = 1; i < points.size(); ++i) {
            if (points[i - 1].x() <= before && points[i].x() >= after)
                return true;
        }
    }
    return false;
}

qint64 millisOf(system_clock::time_point time) {
    return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

std::optional<double> lastValue(const QLineSeries* line) {
    if (line == nullptr || line->count() == 0)
        return std::nullopt;
    return line->at(line->count() - 1).y();
}

trend::ScanSample sample(system_clock::time_point time, std::uint16_t pv) {
    return {time,
            1,
            trend::TemperatureUnit::Celsius,
            {{pv, 1000, 250, 0, 0}, {static_cast<std::uint16_t>(pv + 5), 900, 0, 0, 0}}};
}

} // namespace

class TrendWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    QTemporaryDir logs;

    // The program connected to a simulator, its trend window open.
    struct Connected {
        test_support::SimProcess sim;
        std::unique_ptr<app::TMainProg> mainProg = app::createWindows(1024, 768);
        trend::TTrend* trend = nullptr;

        explicit Connected(std::vector<std::string> simArgs = {})
            : sim(QLX8_SIM, withPort(std::move(simArgs))) {
            mainProg->show();
            QTest::mouseClick(mainProg->form().control<QPushButton>("TrendBt"), Qt::LeftButton);
            trend = mainProg->secondaryWindows().Trend;
        }
        static std::vector<std::string> withPort(std::vector<std::string> args) {
            args.insert(args.end(), {"--com", "5"});
            return args;
        }
        bool connect() {
            if (!mainProg->selectPort(5))
                return false;
            mainProg->StartBtClick();
            return mainProg->state().link.connected;
        }
    };

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid());
        QVERIFY(logs.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }

    // The chart is drawn from the scan's own answers: a new set value in the controller shows
    // in the SV line and the PV line moves towards it. A log on a full disk stops with the file
    // and the reason while the trend goes on.
    void thePresentValueLineFollowsANewSetValue() {
        Connected program;
        QVERIFY(program.trend->isVisible());
        QVERIFY(program.connect());
        trend::TTrend& trend = *program.trend;
        const auto pv1 = [&] {
            trend.redraw();
            return lastValue(trend.series(1, trend::Quantity::PresentValue));
        };
        QTRY_VERIFY_WITH_TIMEOUT(pv1().has_value(), 20000);
        QVERIFY(trend.series(1, trend::Quantity::PresentValue)->isVisible());
        QVERIFY(!trend.series(1, trend::Quantity::Output1)->points().isEmpty());
        const double before = *pv1();
        const double target = std::round(before) + 150;
        QCOMPARE(
            program.sim.control("set 0x4708 " + std::to_string(static_cast<int>(target * 10))).substr(0, 2),
            std::string("ok"));
        QTRY_COMPARE_WITH_TIMEOUT((trend.redraw(), lastValue(trend.series(1, trend::Quantity::SetValue))),
                                  std::optional<double>(target), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(*pv1() > before + 2, 30000);
        // The line rises between the old value and the new set value, in time order.
        const QList<QPointF> points = trend.series(1, trend::Quantity::PresentValue)->points();
        for (qsizetype i = 1; i < points.size(); ++i)
            QVERIFY(points[i].x() >= points[i - 1].x());
        QVERIFY(points.last().y() < target);

        trend.startLog("/dev/full", {});
        QTRY_VERIFY_WITH_TIMEOUT(!trend.logging(), 20000);
        QVERIFY2(trend.logStatus().contains("/dev/full") &&
                     trend.logStatus().contains("No space left on device"),
                 qPrintable(trend.logStatus()));
        const qsizetype drawn = trend.series(1, trend::Quantity::PresentValue)->count();
        QTRY_VERIFY_WITH_TIMEOUT(
            (trend.redraw(), trend.series(1, trend::Quantity::PresentValue)->count() > drawn), 20000);
    }

    // Unplugged and plugged in again: the log has rows before and after, none while the link
    // was down, none twice and none torn. The simulator keeps the pace of a 9600 baud line, so
    // every scan cycle has a time of its own in milliseconds.
    void theLogGoesOnOverAnUnplugAndReplug() {
        Connected program({"--pace"});
        QVERIFY(program.connect());
        trend::TTrend& trend = *program.trend;
        const std::filesystem::path file = logs.filePath("replug.csv").toStdString();
        trend.startLog(file, {});
        const auto rows = [&] {
            std::ifstream in(file);
            return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n') - 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(rows() >= 3, 20000);

        QCOMPARE(program.sim.control("fault vanish").substr(0, 2), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!program.mainProg->state().link.connected, 10000);
        const auto lost = system_clock::now();
        const auto rowsBefore = rows();
        QTest::qWait(1000); // the program stays unplugged a while
        QCOMPARE(rows(), rowsBefore);
        QCOMPARE(program.sim.control("replug").substr(0, 2), std::string("ok"));
        const auto back = system_clock::now();
        QVERIFY(program.connect());
        QTRY_VERIFY2_WITH_TIMEOUT(
            rows() >= rowsBefore + 3,
            qPrintable(trend.logStatus() + " " +
                       QString::fromStdString(program.mainProg->controller().connectionSummary() + " " +
                                              program.mainProg->controller().trafficSummary())),
            20000);
        // While the port was away nothing was known: the line breaks there.
        trend.redraw();
        QVERIFY(!drawnAcross(trend.pieces(1, trend::Quantity::PresentValue), millisOf(lost), millisOf(back)));
        QVERIFY(trend.pieces(1, trend::Quantity::PresentValue).size() >= 2);
        trend.stopLog();
        QCOMPARE(trend.logFiles().size(), std::size_t(1));

        std::vector<system_clock::time_point> times;
        const trend::LogReadResult read =
            trend::readCsvLog(file, [&](const trend::TrendRow& row) { times.push_back(row.time); });
        QVERIFY2(!read.error, read.error ? read.error->c_str() : "");
        QCOMPARE(read.columns.channels, 8);
        const QString stopped = QString("Log stopped: %1 rows written to %2")
                                    .arg(read.rows)
                                    .arg(QString::fromStdString(file.string()));
        QVERIFY2(trend.logStatus() == stopped, qPrintable(trend.logStatus()));
        QCOMPARE(read.columns.unit, std::optional(trend::TemperatureUnit::Celsius));
        const auto repeated = std::adjacent_find(times.begin(), times.end(), std::greater_equal<>());
        QVERIFY2(repeated == times.end(), repeated == times.end() ? "" : trend::isoTime(*repeated).c_str());
        const auto during =
            std::count_if(times.begin(), times.end(), [&](auto t) { return t > lost && t < back; });
        QCOMPARE(during, 0);
        QVERIFY(times.front() < lost);
        QVERIFY(times.back() > back);
    }

    // A saved log opens in the chart; a foreign file is refused with its line and leaves the chart
    // as it was; the time axis zooms and resets; the chart saves as a picture.
    void aSavedLogOpensZoomsAndSavesAsAPicture() {
        auto mainProg = app::createWindows(1024, 768);
        trend::TTrend& trend = *mainProg->secondaryWindows().Trend;
        trend.show();
        const std::filesystem::path file = logs.filePath("earlier.csv").toStdString();
        const auto start = sys_days(year(2026) / 12 / 1) + hours(8);
        {
            trend::CsvLog log(file, {});
            for (int s = 0; s < 600; ++s)
                QVERIFY(!log.write(sample(start + seconds(s), static_cast<std::uint16_t>(200 + s))));
        }
        QVERIFY(!trend.openLog(file));
        QVERIFY(trend.showingLog());
        const QLineSeries* pv2 = trend.series(2, trend::Quantity::PresentValue);
        QCOMPARE(pv2->count(), 600);
        QCOMPARE(pv2->at(0).y(), 20.5);
        QCOMPARE(pv2->at(599).y(), 80.4);
        QCOMPARE(trend.series(2, trend::Quantity::SetValue)->at(10).y(), 90.0);
        QVERIFY(!trend.series(3, trend::Quantity::PresentValue)->isVisible());

        const qint64 whole = trend.timeAxis()->min().msecsTo(trend.timeAxis()->max());
        trend.zoomTime(0.5);
        QCOMPARE(trend.timeAxis()->min().msecsTo(trend.timeAxis()->max()), whole / 2);
        QVERIFY(pv2->count() < 600);
        trend.resetZoom();
        QCOMPARE(trend.timeAxis()->min().msecsTo(trend.timeAxis()->max()), whole);

        const std::filesystem::path foreign = logs.filePath("foreign.csv").toStdString();
        std::ofstream(foreign) << trend::csvHeader(2, trend::TemperatureUnit::Celsius)
                               << "2026-12-01T08:00:00Z,1,2\n";
        const std::optional<std::string> error = trend.openLog(foreign);
        QVERIFY(error);
        QVERIFY2(error->find(foreign.string() + ", line 2") != std::string::npos, error->c_str());
        QCOMPARE(pv2->count(), 600);

        const QString picture = logs.filePath("trend.png");
        QVERIFY(!trend.savePng(picture));
        QVERIFY(!QImage(picture).isNull());
        // A name that leads to a device is refused rather than written into and called saved.
        const QString device = logs.filePath("device.png");
        QVERIFY(QFile::link("/dev/null", device));
        QVERIFY(trend.savePng(device));
    }

    // Half an hour of ten rows a second is drawn in a few points per pixel column of the plot, its
    // spike and dip among them, and the line still breaks at its pause.
    void aLongLogIsDrawnInAFewPointsPerPixel() {
        auto mainProg = app::createWindows(1024, 768);
        trend::TTrend& trend = *mainProg->secondaryWindows().Trend;
        trend.show();
        const std::filesystem::path file = logs.filePath("long.csv").toStdString();
        const auto start = sys_days(year(2026) / 12 / 1) + hours(8);
        const int rows = 20000, spikeAt = 15000, dipAt = 3000, pauseAt = 10000;
        {
            trend::CsvLog log(file, {});
            for (int r = 0; r < rows; ++r) {
                const auto time = start + milliseconds(100 * r) + (r >= pauseAt ? minutes(2) : minutes(0));
                const int pv = r == spikeAt ? 9995 : r == dipAt ? 11 : 200 + (r / 10) % 300;
                QVERIFY(!log.write(sample(time, static_cast<std::uint16_t>(pv))));
            }
        }
        QVERIFY(!trend.openLog(file));
        const std::vector<QLineSeries*> pieces = trend.pieces(1, trend::Quantity::PresentValue);
        QCOMPARE(pieces.size(), std::size_t(2));
        const double pixels = pieces[0]->chart()->plotArea().width();
        QVERIFY(pixels > 100);
        qsizetype drawn = 0;
        std::vector<double> values;
        for (const QLineSeries* piece : pieces) {
            drawn += piece->count();
            for (const QPointF& point : piece->points())
                values.push_back(point.y());
        }
        QVERIFY2(static_cast<double>(drawn) <= 4 * (pixels + 2),
                 qPrintable(QString("%1 points on %2 pixels").arg(drawn).arg(pixels)));
        QVERIFY(std::find(values.begin(), values.end(), 999.5) != values.end());
        QVERIFY(std::find(values.begin(), values.end(), 1.1) != values.end());
        const auto paused = start + milliseconds(100 * (pauseAt - 1));
        QVERIFY(!drawnAcross(pieces, millisOf(paused), millisOf(paused + minutes(2))));
    }

    // A span set from outside the box (the --trend-span start-up option) is the one the box
    // shows and the one the time axis follows; choosing in the box sets it back.
    void aSpanSetFromOutsideShowsInItsBox() {
        auto mainProg = app::createWindows(1024, 768);
        trend::TTrend& trend = *mainProg->secondaryWindows().Trend;
        trend.show();
        auto* box = trend.findChild<QComboBox*>("TrendSpan");
        QVERIFY(box != nullptr);
        const auto shownSeconds = [&] { return trend.timeAxis()->min().secsTo(trend.timeAxis()->max()); };
        for (const trend::TrendSpan& span : trend::kTrendSpans) {
            trend.setSpan(span.span);
            QCOMPARE(box->currentText(), QString(span.text));
            QCOMPARE(shownSeconds(), span.span.count());
        }
        box->setCurrentIndex(0);
        QCOMPARE(shownSeconds(), trend::kTrendSpans[0].span.count());
    }

    // A log with a 52 s pause and a last row a full disk cut short: the chart draws no line across
    // the pause, shows every whole row, and warns of the torn one.
    void aLogWithAPauseAndATornLastRowIsShownAsItIs() {
        auto mainProg = app::createWindows(1024, 768);
        trend::TTrend& trend = *mainProg->secondaryWindows().Trend;
        trend.show();
        const std::filesystem::path file = logs.filePath("paused.csv").toStdString();
        const auto start = sys_days(year(2026) / 12 / 1) + hours(8);
        const auto resumed = start + seconds(99 + 52);
        {
            trend::CsvLog log(file, {});
            for (int s = 0; s < 200; ++s) {
                const auto time = s < 100 ? start + seconds(s) : resumed + seconds(s - 100);
                QVERIFY(!log.write(sample(time, static_cast<std::uint16_t>(200 + s))));
            }
        }
        std::ofstream(file, std::ios::app) << trend::isoTime(resumed + seconds(100)) << ",30.1,100.0,2";
        QVERIFY(!trend.openLog(file));
        for (const trend::Quantity quantity : {trend::Quantity::PresentValue, trend::Quantity::SetValue,
                                               trend::Quantity::Output1, trend::Quantity::Output2}) {
            const std::vector<QLineSeries*> pieces = trend.pieces(2, quantity);
            QCOMPARE(pieces.size(), std::size_t(2));
            QCOMPARE(pieces[0]->count() + pieces[1]->count(), 200);
            QVERIFY(!drawnAcross(pieces, millisOf(start + seconds(99)), millisOf(resumed)));
        }
        QCOMPARE(lastValue(trend.series(2, trend::Quantity::PresentValue)), std::optional(40.4));
        const auto warnings = trend.findChildren<QMessageBox*>("TrendWarning");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0]->text().contains(QString::fromStdString(file.string()) +
                                              ", line 202: the last row was cut short"),
                 qPrintable(warnings[0]->text()));
    }
};

QTEST_MAIN(TrendWindowTest)
#include "trend_window_test.moc"
