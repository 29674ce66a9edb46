#include "app/start_up.h"
#include "tests/support/sim_process.h"
#include "traffic/t_traffic.h"
#include "traffic/transaction_words.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <climits>
#include <fstream>
#include <sstream>

using namespace qlx8;

// The traffic monitor of the real program against the simulator, on real widgets.
class TrafficWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings;

    static int filterIndex(traffic::OutcomeFilter filter) {
        const auto choices = traffic::filterChoices();
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i].filter == filter)
                return static_cast<int>(i);
        return -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }

    // Every heading shows whole, and so does the round trip of an answer that took seconds, in
    // the usual font and in a large one.
    void columnsAreWideEnoughForTheirTexts() {
        const QFont usual = QApplication::font();
        QFont large = usual;
        large.setPixelSize(17);
        for (const QFont& font : {usual, large}) {
            QApplication::setFont(font);
            traffic::TTraffic monitor(nullptr);
            const auto* table = monitor.findChild<QTableView*>("TrafficTable");
            const QHeaderView* header = table->horizontalHeader();
            const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            const QByteArray size = QByteArray::number(QFontInfo(font).pixelSize()) + " px: ";
            for (int column = 0; column < traffic::TrafficModel::RawFrames; ++column) {
                const QString heading = table->model()->headerData(column, Qt::Horizontal).toString();
                QVERIFY2(QFontMetrics(header->font()).horizontalAdvance(heading) + margins <=
                             table->columnWidth(column),
                         size + heading.toUtf8());
            }
            QVERIFY2(table->fontMetrics().horizontalAdvance("1999.5 ms") + margins <=
                         table->columnWidth(traffic::TrafficModel::RoundTrip),
                     size);
        }
        QApplication::setFont(usual);
    }

    // The model follows a full ring in batches: rows are appended, the oldest removed when it
    // drops out of the ring (also when more records than the ring holds came between two batches),
    // and a filter shows only its outcomes; Qt's model tester checks every signal.
    void theModelFollowsTheRingThroughEveryFilter() {
        using modbus::TransactionOutcome;
        const TransactionOutcome outcomes[] = {TransactionOutcome::Answer, TransactionOutcome::Exception,
                                               TransactionOutcome::Answer, TransactionOutcome::BadFrame,
                                               TransactionOutcome::TimedOut};
        for (const traffic::FilterChoice& choice : traffic::filterChoices()) {
            traffic::TrafficLog log(4);
            traffic::TrafficModel model(log);
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model.setFilter(choice.filter);
            for (int i = 0; i < 11; ++i) {
                traffic::TrafficRecord record;
                record.request = {modbus::FunctionCode::ReadHoldingRegisters, 0x4700, 8};
                record.outcome = outcomes[i % std::size(outcomes)];
                log.add(record);
                if (i != 0 && i != 1 && i != 7 && i != 10)
                    continue;
                model.flush();
                std::vector<std::uint64_t> expected;
                for (std::size_t at = 0; at < log.ring().size(); ++at)
                    if (traffic::passes(choice.filter, log.ring().at(at).outcome))
                        expected.push_back(log.ring().at(at).number);
                QCOMPARE(model.rowCount(), static_cast<int>(expected.size()));
                for (int row = 0; row < model.rowCount(); ++row) {
                    QCOMPARE(model.recordAt(row)->number, expected[static_cast<std::size_t>(row)]);
                    // A row shows its own record's words, also once older rows have gone.
                    const traffic::TransactionWords words = traffic::describe(*model.recordAt(row));
                    QCOMPARE(model.index(row, traffic::TrafficModel::Outcome).data().toString(),
                             QString::fromStdString(words.outcome));
                    QCOMPARE(model.index(row, traffic::TrafficModel::Time).data().toString(),
                             QString::fromStdString(words.time));
                }
            }
        }
    }

    // Following the end, the view shows the newest rows after each batch, and batches come once a
    // second; scrolled back, it stays where the user put it and batches come more often.
    void theViewFollowsTheNewestRowsUnlessScrolledBack() {
        traffic::TTraffic monitor(nullptr);
        monitor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&monitor));
        QTableView& table = monitor.table();
        const auto addRecords = [&](int count) {
            for (int i = 0; i < count; ++i) {
                traffic::TrafficRecord record;
                record.request = {modbus::FunctionCode::ReadHoldingRegisters, 0x4700, 8};
                monitor.log().add(record);
            }
            monitor.model().flush();
        };
        const auto rowShown = [&](int row) {
            const QRect cell = table.visualRect(monitor.model().index(row, 0));
            return table.viewport()->rect().contains(cell.center());
        };
        struct Step {
            const char* what;
            int scrollTo; // -1: leave the scroll bar alone
            bool follows;
        };
        const Step steps[] = {{"first rows", -1, true},           {"more rows", -1, true},
                              {"scrolled to the top", 0, false},  {"still at the top", -1, false},
                              {"back at the end", INT_MAX, true}, {"following again", -1, true}};
        for (const Step& step : steps) {
            if (step.scrollTo == INT_MAX)
                table.scrollToBottom();
            else if (step.scrollTo >= 0)
                table.verticalScrollBar()->setValue(step.scrollTo);
            addRecords(150);
            const int last = monitor.model().rowCount() - 1;
            QVERIFY2(monitor.followsEnd() == step.follows, step.what);
            QVERIFY2(rowShown(last) == step.follows, step.what);
            QVERIFY2(rowShown(0) == !step.follows, step.what);
            QVERIFY2(monitor.model().batchInterval() == (step.follows
                                                             ? traffic::TTraffic::kFollowingBatchInterval
                                                             : traffic::TrafficModel::kShortestBatchInterval),
                     step.what);
        }
    }

    // Opened from the status bar's button it watches the engine, shows each transaction in words,
    // filters by outcome, copies and saves; closed, the engine has no observer.
    void showsTheTrafficOfTheLinkWithItsFaults() {
        test_support::SimProcess sim(QLX8_SIM, {"--com", "6"});
        const auto mainProg = app::createWindows(1024, 768);
        mainProg->show();
        QVERIFY(mainProg->selectPort(6));
        traffic::TTraffic& monitor = *mainProg->secondaryWindows().Traffic;
        QCOMPARE(monitor.windowTitle(), QString("Traffic"));
        QVERIFY(mainProg->controller().engine().observers().empty());

        QTest::mouseClick(mainProg->form().control<QPushButton>("TrafficBt"), Qt::LeftButton);
        QVERIFY(monitor.isVisible());
        QVERIFY(mainProg->controller().engine().observers() ==
                std::vector<modbus::TransactionObserver*>{&monitor.log()});

        QTest::mouseClick(mainProg->form().control<QPushButton>("StartBt"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.model().rowCount() >= 10, 20000);
        // The present values in display units, under their names.
        bool presentValuesShown = false;
        for (int row = 0; row < monitor.model().rowCount(); ++row) {
            const auto cell = [&](int column) {
                return monitor.model().index(row, column).data().toString();
            };
            if (cell(traffic::TrafficModel::Registers) == "0x4700 pv1..pv8") {
                QCOMPARE(cell(traffic::TrafficModel::Outcome), QString("answer"));
                QVERIFY2(cell(traffic::TrafficModel::Values).startsWith("pv1="),
                         qPrintable(cell(traffic::TrafficModel::Values)));
                presentValuesShown = true;
            }
        }
        QVERIFY(presentValuesShown);

        // One fault after the other: both armed at once would spoil the same reply.
        QCOMPARE(sim.control("fault exception 2 1"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.log().counters().exceptions >= 1, 20000);
        QCOMPARE(sim.control("fault corrupt 1"), std::string("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.log().counters().badFrames >= 1, 20000);
        auto* counters = monitor.findChild<QLabel*>("Counters");
        QTRY_VERIFY(counters->text().contains("exceptions 1"));

        // The filter keeps only the problems, and they keep coming in below.
        auto* filter = monitor.findChild<QComboBox*>("FilterCb");
        filter->setCurrentIndex(filterIndex(traffic::OutcomeFilter::Problems));
        monitor.FilterCbChange(filter->currentIndex());
        const int problems = monitor.log().counters().exceptions + monitor.log().counters().badFrames +
                             monitor.log().counters().timeouts;
        QCOMPARE(monitor.model().rowCount(), problems);
        QStringList outcomes;
        for (int row = 0; row < monitor.model().rowCount(); ++row)
            outcomes << monitor.model().index(row, traffic::TrafficModel::Outcome).data().toString();
        QVERIFY2(outcomes.contains("exception 02 illegal data address"), qPrintable(outcomes.join("; ")));
        QVERIFY2(outcomes.filter("bad frame: ").size() >= 1, qPrintable(outcomes.join("; ")));

        // The raw frames of the selected transaction, and the selected rows on the clipboard.
        const int exceptionRow = static_cast<int>(outcomes.indexOf("exception 02 illegal data address"));
        monitor.table().selectRow(exceptionRow);
        const QString detail = monitor.findChild<QPlainTextEdit*>("Detail")->toPlainText();
        QVERIFY2(detail.contains("request: :01") && detail.contains("answer:  :018302"), qPrintable(detail));
        monitor.CopyBtClick();
        QVERIFY(QApplication::clipboard()->text().contains("\texception 02 illegal data address\t"));
        QCOMPARE(QApplication::clipboard()->text().count('\n'), 1);

        // Saving: all transactions; a file that cannot be written is named.
        const QString saved = settings.filePath("traffic.txt");
        QCOMPARE(monitor.saveTo(saved.toStdString()), std::nullopt);
        std::ifstream in(saved.toStdString());
        std::stringstream text;
        text << in.rdbuf();
        QVERIFY(text.str().find("exception 02 illegal data address") != std::string::npos);
        QVERIFY2(text.str().find("\tanswer\t") != std::string::npos, "the filter does not limit a save");
        const std::string unwritable = settings.filePath("no-such-folder/traffic.txt").toStdString();
        const auto error = monitor.saveTo(unwritable);
        QVERIFY(error.has_value());
        QVERIFY2(error->find(unwritable) != std::string::npos, error->c_str());

        // Closed, the monitor no longer watches: the engine builds nothing for it.
        monitor.close();
        QVERIFY(mainProg->controller().engine().observers().empty());
        const std::size_t kept = monitor.log().ring().size();
        const int requests = mainProg->controller().engine().counters().requests;
        QTRY_VERIFY_WITH_TIMEOUT(mainProg->controller().engine().counters().requests > requests + 5, 10000);
        QCOMPARE(monitor.log().ring().size(), kept);
    }
};

QTEST_MAIN(TrafficWindowTest)
#include "traffic_window_test.moc"
