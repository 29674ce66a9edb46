#include "app/start_up.h"
#include "device/register_map.h"
#include "device/t_bus_overview.h"
#include "tests/support/sim_process.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <fstream>

using namespace qlx8;

namespace {

constexpr int kSimPort = 5;
const std::vector<int> kStations{1, 2, 5, 17};

} // namespace

// The bus overview of the real program against the simulator's line of several controllers.
class BusOverviewWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir settings;

    static int word(const test_support::SimProcess& sim, int station, int address) {
        const std::string reply =
            sim.control("station " + std::to_string(station) + " get " + std::to_string(address));
        return std::stoi(reply.substr(reply.find(' ') + 1));
    }

private slots:
    void initTestCase() {
        QVERIFY(settings.isValid());
        qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    }

    // Every row shows what its own station holds: set values, present values (or the error text),
    // lamps; closing the window stops polling and leaves nothing current; a double-click switches
    // the main window to the row's controller.
    void everyRowShowsItsOwnStationsRegisters() {
        test_support::SimProcess sim(QLX8_SIM, {"--stations", "1,2,5,17", "--com", std::to_string(kSimPort)});
        // Each controller holds set values of its own, and disables channels of its own, which then
        // report an error code instead of a temperature.
        for (const int station : kStations) {
            for (int n = 0; n < device::kMaxChannels; ++n)
                QCOMPARE(sim.control("station " + std::to_string(station) + " set " +
                                     std::to_string(device::kPresentValueBase + 8 + n) + " " +
                                     std::to_string(station * 100 + n)),
                         "ok");
            QCOMPARE(sim.control("station " + std::to_string(station) + " set " +
                                 std::to_string(device::kChannelDisableMaskRead) + " " +
                                 std::to_string(station * 7)),
                     "ok");
        }
        QDir().mkpath(settings.filePath("qlx8-setup"));
        std::ofstream(settings.filePath("qlx8-setup/stations").toStdString())
            << "station COM" << kSimPort << " 2 Dryer\nstation COM" << kSimPort << " 5\nstation COM"
            << kSimPort << " 17 Press\nstation COM" << kSimPort << " 30 Gone\n";

        const auto mainProg = app::createWindows(1024, 768);
        mainProg->show();
        QVERIFY(mainProg->selectPort(kSimPort));
        device::TBusOverview* bus = mainProg->secondaryWindows().Bus;
        QVERIFY(bus != nullptr);
        QTest::mouseClick(mainProg->form().control<QPushButton>("BusBt"), Qt::LeftButton);
        QVERIFY(bus->isVisible());
        QVERIFY2(bus->problem().isEmpty(), qPrintable(bus->problem()));
        auto* table = bus->findChild<QTableWidget*>("BusTable");
        QCOMPARE(table->rowCount(), 5); // the selected controller 1 and the four kept
        QCOMPARE(table->item(1, device::TBusOverview::Name)->text(), "Dryer");
        QVERIFY(!bus->overview().polling());

        // The share the user sets rules the line at once, and is kept.
        bus->findChild<QSpinBox*>("BusShare")->setValue(90);
        QCOMPARE(mainProg->state().link.backgroundShare.share(), 0.9);
        QCOMPARE(device::BusStations::load(settings.filePath("qlx8-setup").toStdString()).sharePercent(), 90);
        mainProg->StartBtClick();
        QVERIFY(mainProg->state().link.connected);
        QVERIFY(bus->overview().polling());
        const auto answers = [bus](int address) { return bus->overview().row(address)->health.answers; };
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::all_of(kStations, [&](int a) { return answers(a) >= 2; }),
                                 60000);

        // Present values move with the plant: a fresh poll lies between what was held before and after,
        // give or take the simulator's measurement noise of a tenth on each of the three.
        constexpr int kNoise = 3;
        for (const int station : kStations) {
            // Rows in address order: 1, 2, 5, 17, then 30.
            const auto r = static_cast<int>(std::ranges::find(kStations, station) - kStations.begin());
            std::array<int, device::kMaxChannels> before{};
            for (int n = 0; n < device::kMaxChannels; ++n)
                before[static_cast<std::size_t>(n)] = word(sim, station, device::kPresentValueBase + n);
            const int polled = answers(station);
            QTRY_VERIFY_WITH_TIMEOUT(answers(station) >= polled + 2, 60000);
            const device::BusRow& row = *bus->overview().row(station);
            QVERIFY(row.current);
            QVERIFY(row.reading);
            for (int n = 0; n < device::kMaxChannels; ++n) {
                const auto i = static_cast<std::size_t>(n);
                const int after = word(sim, station, device::kPresentValueBase + n);
                const int shown = row.reading->presentValues[i];
                QVERIFY2(shown >= std::min(before[i], after) - kNoise &&
                             shown <= std::max(before[i], after) + kNoise,
                         qPrintable(QString("station %1 channel %2: %3 not within %4..%5")
                                        .arg(station)
                                        .arg(n + 1)
                                        .arg(shown)
                                        .arg(before[i])
                                        .arg(after)));
                QCOMPARE(int(row.reading->setValues[i]), station * 100 + n);
                const QTableWidgetItem* cell = table->item(r, device::TBusOverview::FirstChannel + n);
                QCOMPARE(cell->data(Qt::UserRole + 1).toString(),
                         QString("%1.%2").arg((station * 100 + n) / 10).arg(n));
                if (((station * 7) >> n & 1) != 0) {
                    QCOMPARE(cell->data(Qt::UserRole).toString(), "CHANNEL DISABLE");
                    QCOMPARE(int(row.reading->statusBits[i]), 0);
                }
            }
            QCOMPARE(table->item(r, device::TBusOverview::Address)->text(), QString::number(station));
        }
        const device::BusRow& gone = *bus->overview().row(30);
        QVERIFY(!gone.current);
        QVERIFY(!gone.reading);
        QTRY_VERIFY_WITH_TIMEOUT(bus->overview().row(30)->health.timeouts >= 1, 60000);
        QVERIFY(mainProg->state().link.connected);

        // A double-click on row 17 selects controller 17 in the main window.
        const QRect cell = table->visualItemRect(table->item(3, device::TBusOverview::FirstChannel));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(mainProg->form().control<QSpinBox>("ComAddr")->value(), 17);

        // What a search of the line found becomes rows, kept for the port; a collision does not.
        std::vector<device::FoundStation> found(2);
        found[0].address = 9;
        found[1].address = 12;
        found[1].presence = device::StationPresence::Collision;
        bus->takeFound(found);
        QCOMPARE(table->rowCount(), 6); // controller 1 answered, so it stays beside the selected 17
        QVERIFY(bus->overview().row(9) != nullptr);
        QVERIFY(bus->overview().row(12) == nullptr);
        const auto kept = device::BusStations::load(settings.filePath("qlx8-setup").toStdString());
        QCOMPARE(kept.stationsOf("COM" + std::to_string(kSimPort)).size(), std::size_t(6));

        // A name typed in place is kept without its control characters; Remove drops the row chosen.

        table->item(2, device::TBusOverview::Name)->setText("Kiln\n");
        table->setCurrentCell(1, device::TBusOverview::Address);
        QTest::mouseClick(bus->findChild<QPushButton*>("BusRemoveBt"), Qt::LeftButton);
        const std::vector<device::KnownStation> named =
            device::BusStations::load(settings.filePath("qlx8-setup").toStdString())
                .stationsOf("COM" + std::to_string(kSimPort));
        QCOMPARE(named.size(), std::size_t(5));
        QCOMPARE(named[1].address, 5);
        QCOMPARE(named[1].name, "Kiln");
        QCOMPARE(table->item(1, device::TBusOverview::Name)->text(), "Kiln");

        bus->close();
        QVERIFY(!bus->overview().polling());
        for (const device::BusRow& row : bus->overview().rows())
            QVERIFY(!row.current);
        mainProg->StartBtClick();
        QVERIFY(!mainProg->state().link.connected);
    }
};

QTEST_MAIN(BusOverviewWindowTest)
#include "bus_overview_window_test.moc"
